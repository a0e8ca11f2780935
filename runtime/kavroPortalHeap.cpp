/*
 * Moves a hole through the arrays instead of swapping: push lifts it towards the root, pop sinks
 * it from there, and the entry is written once its place is found.
 */
#include "kavroPortalHeap.hpp"

namespace Kavro::Runtime {

PortalHeap::PortalHeap() {
    for (i32 i = 0; i < kCapacity; ++i) {
        m_keys[i] = 0;
        m_entries[i] = PortalHeapEntry();
    }
}

bool PortalHeap::push(u32 key, const PortalHeapEntry& entry) {
    if (m_count == kCapacity) {
        return false;
    }
    i32 i = m_count++;
    while (i > 0) {
        // The children of i are 2i + 1 and 2i + 2, so 5 and 6 both give parent 2.
        const i32 parent = (i + 1) / 2 - 1;
        if (m_keys[parent] <= key) {
            break;
        }
        m_keys[i] = m_keys[parent];
        m_entries[i] = m_entries[parent];
        i = parent;
    }
    m_keys[i] = key;
    m_entries[i] = entry;
    return true;
}

void PortalHeap::pop() {
    if (m_count == 0) {
        return;
    }
    --m_count;
    if (m_count == 0) {
        return;
    }
    // The last entry needs a new place, since its slot is now outside the heap.
    const u32 key = m_keys[m_count];
    const PortalHeapEntry entry = m_entries[m_count];
    i32 i = 0;
    for (;;) {
        i32 child = 2 * i + 1;
        if (child >= m_count) {
            break;
        }
        // On equal keys the right child moves up; push order is not kept.
        if (child + 1 < m_count && m_keys[child + 1] <= m_keys[child]) {
            ++child;
        }
        if (key <= m_keys[child]) {
            break;
        }
        m_keys[i] = m_keys[child];
        m_entries[i] = m_entries[child];
        i = child;
    }
    m_keys[i] = key;
    m_entries[i] = entry;
}

} // namespace Kavro::Runtime
