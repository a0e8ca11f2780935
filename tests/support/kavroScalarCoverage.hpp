// Per-pixel model of the coverage buffer: the same counter rules, one pixel at a time,
// with rectangles clamped to the grid. Its pixels are kept in the buffer's byte order, so a
// whole comparison is one memcmp. The oracle of the buffer's tests and the baseline of its
// benchmark.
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

    u8 pixel(i32 x, i32 y) const { return m_pixels[CoverageBuffer::byteIndex(x, y)]; }
    u8& pixel(i32 x, i32 y) { return m_pixels[CoverageBuffer::byteIndex(x, y)]; }
    // The counters in the buffer's byte order.
    const u8* bytes() const { return m_pixels; }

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
                visit(pixel(x, y));
    }

    u8 m_pixels[CoverageBuffer::kBytes];
};

} // namespace Kavro::Runtime
