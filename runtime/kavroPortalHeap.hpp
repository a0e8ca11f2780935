// The portal culler's front-to-back frontier: a fixed binary min-heap of 1,024 entries keyed
// by the bit pattern of a non-negative depth (so integer order is depth order).
#pragma once

#include "kavroScreenRect.hpp"

namespace Kavro::Runtime {

struct PortalHeapEntry {
    i32 tile = -1;
    i32 local = 0;  // local cell or cluster
    i32 global = 0; // global cell or cluster
    u8 x0 = 0, y0 = 0, x1 = 0, y1 = 0;

    ScreenRect rect() const { return {x0, y0, x1, y1}; }
    // rect must lie on the grid.
    void setRect(const ScreenRect& r) {
        x0 = static_cast<u8>(r.x0);
        y0 = static_cast<u8>(r.y0);
        x1 = static_cast<u8>(r.x1);
        y1 = static_cast<u8>(r.y1);
    }
};

static_assert(sizeof(PortalHeapEntry) == 16);

class PortalHeap {
public:
    static constexpr i32 kCapacity = 1024;

    PortalHeap();

    bool isEmpty() const { return m_count == 0; }
    bool isFull() const { return m_count == kCapacity; }
    i32 count() const { return m_count; }

    // False (and nothing stored) when the heap is full.
    bool push(u32 key, const PortalHeapEntry& entry);
    const PortalHeapEntry& top() const { return m_entries[0]; }
    u32 topKey() const { return m_keys[0]; }
    void pop();

    // Entries in array order, for turning the frontier into cluster entries.
    PortalHeapEntry& entryAt(i32 i) { return m_entries[i]; }
    u32 keyAt(i32 i) const { return m_keys[i]; }

private:
    i32 m_count = 0;
    u32 m_keys[kCapacity];
    PortalHeapEntry m_entries[kCapacity];
};

} // namespace Kavro::Runtime
