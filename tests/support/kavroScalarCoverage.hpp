// Per-pixel model of the coverage buffer: the same counter rules, one pixel at a time,
// with rectangles clamped to the grid. The oracle of the buffer's tests and the baseline of
// its benchmark.
#pragma once

#include "kavroCoverageBuffer.hpp"

#include <cstring>

namespace Kavro::Runtime {

class ScalarCoverage {
public:
    static constexpr i32 kSize = CoverageBuffer::kSize;

    void fill(u8 value) { std::memset(m_pixels, value, sizeof(m_pixels)); }

    bool anyInRect(const ScreenRect& rect) const {
        bool any = false;
        forEach(rect, [&](const u8& v) { any = any || v != 0; });
        return any;
    }

    bool incrementOpenRect(const ScreenRect& rect) {
        bool raised = false;
        forEach(rect, [&](u8& v) {
            if (isOpenUnsaturated(v)) {
                ++v;
                raised = true;
            }
        });
        return raised;
    }

    void decrementRect(const ScreenRect& rect) {
        forEach(rect, [](u8& v) {
            if (isOpenUnsaturated(v))
                --v;
        });
    }

    void incrementRect(const ScreenRect& rect) {
        forEach(rect, [](u8& v) {
            if (v != 255)
                ++v;
        });
    }

    void incrementPositiveRect(const ScreenRect& rect) {
        forEach(rect, [](u8& v) {
            if (isOpenUnsaturated(v))
                ++v;
        });
    }

    u8 pixel(i32 x, i32 y) const { return m_pixels[y][x]; }
    u8& pixel(i32 x, i32 y) { return m_pixels[y][x]; }

    // The buffer's byte layout, for a whole-buffer comparison.
    void toBufferLayout(u8* out) const {
        for (i32 y = 0; y < kSize; ++y)
            for (i32 x = 0; x < kSize; ++x)
                out[CoverageBuffer::byteIndex(x, y)] = m_pixels[y][x];
    }

private:
    static bool isOpenUnsaturated(u8 v) { return v >= 1 && v <= 127; }

    template <typename Visit>
    void forEach(const ScreenRect& rect, Visit&& visit) const {
        const_cast<ScalarCoverage*>(this)->forEach(rect, [&](u8& v) { visit(static_cast<const u8&>(v)); });
    }
    template <typename Visit>
    void forEach(const ScreenRect& rect, Visit&& visit) {
        ScreenRect r;
        if (!CoverageBuffer::clampToGrid(rect, r))
            return;
        for (i32 y = r.y0; y <= r.y1; ++y)
            for (i32 x = r.x0; x <= r.x1; ++x)
                visit(m_pixels[y][x]);
    }

    u8 m_pixels[kSize][kSize];
};

} // namespace Kavro::Runtime
