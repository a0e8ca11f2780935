// The portal culler's 128 x 128 grid of byte counters: 0 closed, 1 to 127 open (the number
// of pending portal windows plus one), 128 and above open and saturated. Rectangle
// operations work on whole 4 x 4-pixel tiles of 16 bytes with SSE2 and masks.
#pragma once

#include "kavroDefs.hpp"
#include "kavroScreenRect.hpp"

namespace Kavro::Runtime {

class alignas(16) CoverageBuffer {
public:
    static constexpr i32 kSize = 128;
    static constexpr i32 kBytes = kSize * kSize;
    static constexpr u8 kSaturated = 128;

    // Every counter = value.
    void fill(u8 value);

    // Rectangles are clamped to the grid; an empty one (after clamping) changes nothing and
    // tests false.

    // Some counter inside rect is not 0.
    bool anyInRect(const ScreenRect& rect) const;
    // Counters of 1 to 127 inside rect gain 1; true when one was raised.
    bool incrementOpenRect(const ScreenRect& rect);
    // Counters of 1 to 127 inside rect lose 1. Closed counters stay closed, and a saturated
    // counter stays saturated: it no longer knows how many windows cover it, so it keeps
    // its pixel open rather than close it under a window that is still pending.
    void decrementRect(const ScreenRect& rect);
    // Every counter inside rect gains 1 (saturating at 255).
    void incrementRect(const ScreenRect& rect);
    // Counters of 1 to 127 inside rect gain 1, without a result.
    void incrementPositiveRect(const ScreenRect& rect);

    // The counter of pixel (x, y) is not 0; false off the grid.
    bool testPixel(i32 x, i32 y) const;

    u8 counter(i32 x, i32 y) const { return m_counters[byteIndex(x, y)]; }
    const u8* bytes() const { return m_counters; }

    static constexpr i32 byteIndex(i32 x, i32 y) {
        return (y >> 2) * 512 + (x >> 2) * 16 + (y & 3) * 4 + (x & 3);
    }

    // Clamps rect to the grid; false when nothing is left.
    static bool clampToGrid(const ScreenRect& rect, ScreenRect& clamped);

private:
    alignas(16) u8 m_counters[kBytes];
};

static_assert(sizeof(CoverageBuffer) == CoverageBuffer::kBytes);

} // namespace Kavro::Runtime
