// The bounded min-heap of the distance searches: cluster keys with decrease-key, plus a bit
// per global cluster for "has entered the heap" and one for "has left it" (settled, the
// search's result bits). The entries live inside the search object; only the entered bits
// come from the query's arena.
#pragma once

#include "kavroQuery.hpp"

namespace Kavro::Runtime {

class DistanceHeap {
public:
    static constexpr i32 kCapacity = 2000;

    // Takes the entered bits for clusterCount clusters from the arena, cleared.
    DistanceHeap(Query& query, u32 clusterCount);
    ~DistanceHeap();
    DistanceHeap(const DistanceHeap&) = delete;
    DistanceHeap& operator=(const DistanceHeap&) = delete;

    bool isReady() const { return m_inHeap != nullptr; }
    void setSettledBits(u32* settled) { m_settled = settled; }
    bool isSettled(u32 cluster) const;
    bool isEmpty() const { return m_count == 0; }
    i32 getCount() const { return m_count; }
    // The searches stop when an insertion leaves the heap this full.
    bool isFull() const { return m_count >= kCapacity; }

    // Inserts and sifts up; an equal key stays below its parent. Ignored when full.
    void push(f32 key, u32 cluster);
    // Removes entry 0.
    void pop();
    // Lowers the key of a cluster in the heap; false when absent or key is not smaller.
    bool decreaseKey(f32 key, u32 cluster);
    // decreaseKey for a cluster that has entered the heap, else push (true).
    bool relax(u32 cluster, f32 key);
    // Removes the nearest cluster, marks it settled and gives its key.
    u32 popNearest(f32& key);
    f32 getKey(i32 i) const { return m_keys[i]; }
    u32 getCluster(i32 i) const { return m_clusters[i]; }

private:
    static i32 parent(i32 i) { return (i + 1) / 2 - 1; }
    void siftUp(i32 i, f32 key, u32 cluster);

    Query& m_query;
    u32* m_inHeap = nullptr;
    u32* m_settled = nullptr;
    i32 m_count = 0;
    f32 m_keys[kCapacity];
    u32 m_clusters[kCapacity];
};

} // namespace Kavro::Runtime
