/*
 * Keeps clusters in a binary min-heap of two parallel arrays, with the nearest at entry 0. A
 * search feeds it through relax, which pushes a cluster on first sight and afterwards can only
 * lower its key, and drains it through popNearest, which also records the cluster in the settled
 * bits if the search has set them. The entered bits stay set after removal, so relax does not
 * insert a cluster a second time.
 */
#include "kavroDistanceHeap.hpp"

#include "kavroBitRange.hpp"

namespace Kavro::Runtime {

DistanceHeap::DistanceHeap(Query& query, u32 clusterCount) : m_query(query) {
    m_inHeap = static_cast<u32*>(query.allocate(4 * wordsForBits(clusterCount), true));
}

DistanceHeap::~DistanceHeap() { m_query.release(m_inHeap); }

bool DistanceHeap::isSettled(u32 cluster) const { return m_settled != nullptr && testBit(m_settled, cluster); }

void DistanceHeap::siftUp(i32 i, f32 key, u32 cluster) {
    while (i > 0 && key < m_keys[parent(i)]) {
        m_keys[i] = m_keys[parent(i)];
        m_clusters[i] = m_clusters[parent(i)];
        i = parent(i);
    }
    m_keys[i] = key;
    m_clusters[i] = cluster;
}

void DistanceHeap::push(f32 key, u32 cluster) {
    if (m_count >= kCapacity) {
        return;
    }
    siftUp(m_count++, key, cluster);
}

// The last entry fills the gap at the root and sinks until neither child is smaller; of two equal
// children the right one moves up.
void DistanceHeap::pop() {
    if (m_count == 0 || --m_count == 0) {
        return;
    }
    const f32 key = m_keys[m_count];
    const u32 cluster = m_clusters[m_count];
    i32 i = 0;
    for (;;) {
        i32 child = 2 * i + 1;
        if (child >= m_count) {
            break;
        }
        if (child + 1 < m_count && !(m_keys[child] < m_keys[child + 1])) {
            ++child;
        }
        if (!(m_keys[child] < key)) {
            break;
        }
        m_keys[i] = m_keys[child];
        m_clusters[i] = m_clusters[child];
        i = child;
    }
    m_keys[i] = key;
    m_clusters[i] = cluster;
}

// Finds the cluster by linear scan, since no positions are stored. A cluster already popped is not
// found, so relaxing it gives false.
bool DistanceHeap::decreaseKey(f32 key, u32 cluster) {
    for (i32 i = 0; i < m_count; ++i) {
        if (m_clusters[i] == cluster) {
            if (!(key < m_keys[i])) {
                return false;
            }
            siftUp(i, key, cluster);
            return true;
        }
    }
    return false;
}

bool DistanceHeap::relax(u32 cluster, f32 key) {
    if (testBit(m_inHeap, cluster)) {
        return decreaseKey(key, cluster);
    }
    setBit(m_inHeap, cluster);
    push(key, cluster);
    return true;
}

// Reads entry 0 unchecked, so the caller must test isEmpty first.
u32 DistanceHeap::popNearest(f32& key) {
    key = m_keys[0];
    const u32 cluster = m_clusters[0];
    pop();
    if (m_settled != nullptr) {
        setBit(m_settled, cluster);
    }
    return cluster;
}

} // namespace Kavro::Runtime
