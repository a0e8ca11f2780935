// A one-bit-per-pixel 128 x 128 grid (pixel (x, y) is bit x & 31 of word y * 4 + (x >> 5)),
// the target of the convex-polygon rasterisers. Every rectangle is clamped to the grid.
#pragma once

#include "kavroDefs.hpp"
#include "kavroScreenRect.hpp"

namespace Kavro::Runtime {

class alignas(16) CoverageMask {
public:
    static constexpr i32 kSize = 128;
    static constexpr i32 kWordsPerRow = 4;

    void clear();
    // Each row becomes the XOR of itself and every row below it (row y ^= row y + 1, from
    // row 126 down to row 0).
    void xorFillDown();
    void setRect(const ScreenRect& rect);
    // ORs other's bits inside rect into this mask; non-zero when a bit was new.
    u32 orRectFrom(const ScreenRect& rect, const CoverageMask& other);
    // Rows y0..y1: the whole words holding columns x0 to x1 are ANDed with other's.
    void andRectWords(const ScreenRect& rect, const CoverageMask& other);
    // Clears whole rows y0 to y1 + 1 (at most up to row 127); the columns are not used.
    void clearRows(const ScreenRect& rect);
    i32 countRect(const ScreenRect& rect) const;
    // Non-zero when a bit inside rect is set.
    u32 orRect(const ScreenRect& rect) const;

    // Single pixels; off the grid nothing is changed and tests give false.
    void setBit(i32 x, i32 y);
    void flipBit(i32 x, i32 y);
    bool testBit(i32 x, i32 y) const;
    // Pixels x to x + 3 of row y as bytes 0xFF or 0: pixel x in the top byte, x + 3 in the
    // lowest; pixels off the grid read as 0.
    u32 getPixels4(i32 x, i32 y) const;

    u32 word(i32 y, i32 index) const { return m_words[y * kWordsPerRow + index]; }
    u32* rowWords(i32 y) { return m_words + y * kWordsPerRow; }
    const u32* rowWords(i32 y) const { return m_words + y * kWordsPerRow; }

private:
    alignas(16) u32 m_words[kSize * kWordsPerRow];
};

static_assert(sizeof(CoverageMask) == 2048);

} // namespace Kavro::Runtime
