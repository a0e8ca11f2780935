/*
 * Rectangle operations clamp to the grid and split each row into 32-bit words; walkWords supplies
 * row, word index and the bits inside, and each method combines those with its own words or
 * another mask's. Single-pixel methods check the grid themselves and ignore coordinates outside
 * it. The words are not initialised on construction, so a mask needs clear or a full overwrite
 * before its bits mean anything.
 */
#include "kavroCoverageMask.hpp"

#include "kavroCoverageBuffer.hpp"

#include <bit>
#include <cstring>

namespace Kavro::Runtime {

namespace {

bool onGrid(i32 x, i32 y) {
    return x >= 0 && y >= 0 && x < CoverageMask::kSize && y < CoverageMask::kSize;
}

// The bits of word index (columns index * 32 to index * 32 + 31) that lie in [x0, x1].
u32 spanBits(i32 index, i32 x0, i32 x1) {
    // For columns 30 to 40, word 0 gets from = 30 and to = 31, giving 0xC0000000, and word 1 gets
    // 0 to 8, giving 0x1FF.
    const i32 from = x0 > index * 32 ? x0 - index * 32 : 0;
    const i32 to = x1 < index * 32 + 31 ? x1 - index * 32 : 31;
    if (to < from) {
        return 0;
    }
    // Shifting a 32-bit value by 32 is undefined, so a span reaching bit 31 takes the full
    // constant.
    const u32 upTo = to == 31 ? 0xFFFFFFFFu : (1u << (to + 1)) - 1u;
    return upTo & ~((1u << from) - 1u);
}

// Calls visit (row, word index, bits) for every word that the clamped rect touches.
template <typename Visit>
void walkWords(const ScreenRect& rect, Visit&& visit) {
    ScreenRect r;
    if (!CoverageBuffer::clampToGrid(rect, r)) {
        return;
    }
    for (i32 y = r.y0; y <= r.y1; ++y) {
        for (i32 index = r.x0 >> 5; index <= r.x1 >> 5; ++index) {
            visit(y, index, spanBits(index, r.x0, r.x1));
        }
    }
}

} // namespace

void CoverageMask::clear() { std::memset(m_words, 0, sizeof(m_words)); }

void CoverageMask::xorFillDown() {
    // Bottom to top, so that the row below is already accumulated when it is read. Bits at rows 5
    // and 10 of one column leave rows 6 to 10 set.
    for (i32 y = kSize - 2; y >= 0; --y) {
        for (i32 index = 0; index < kWordsPerRow; ++index) {
            m_words[y * kWordsPerRow + index] ^= m_words[(y + 1) * kWordsPerRow + index];
        }
    }
}

void CoverageMask::setRect(const ScreenRect& rect) {
    walkWords(rect, [&](i32 y, i32 index, u32 bits) { m_words[y * kWordsPerRow + index] |= bits; });
}

u32 CoverageMask::orRectFrom(const ScreenRect& rect, const CoverageMask& other) {
    u32 added = 0;
    walkWords(rect, [&](i32 y, i32 index, u32 bits) {
        u32& target = m_words[y * kWordsPerRow + index];
        const u32 incoming = other.m_words[y * kWordsPerRow + index] & bits;
        // New bits must be taken before the OR below, which would hide them.
        added |= incoming & ~target;
        target |= incoming;
    });
    return added;
}

void CoverageMask::andRectWords(const ScreenRect& rect, const CoverageMask& other) {
    // The span bits are ignored: columns 40 to 50 also affect the rest of word 1, columns 32 to
    // 63.
    walkWords(rect, [&](i32 y, i32 index, u32) {
        m_words[y * kWordsPerRow + index] &= other.m_words[y * kWordsPerRow + index];
    });
}

void CoverageMask::clearRows(const ScreenRect& rect) {
    const i32 y0 = rect.y0 < 0 ? 0 : rect.y0;
    const i32 y1 = rect.y1 + 1 > kSize - 1 ? kSize - 1 : rect.y1 + 1;
    for (i32 y = y0; y <= y1; ++y) {
        std::memset(rowWords(y), 0, kWordsPerRow * sizeof(u32));
    }
}

i32 CoverageMask::countRect(const ScreenRect& rect) const {
    i32 count = 0;
    walkWords(rect, [&](i32 y, i32 index, u32 bits) {
        count += std::popcount(m_words[y * kWordsPerRow + index] & bits);
    });
    return count;
}

u32 CoverageMask::orRect(const ScreenRect& rect) const {
    u32 any = 0;
    walkWords(rect, [&](i32 y, i32 index, u32 bits) { any |= m_words[y * kWordsPerRow + index] & bits; });
    return any;
}

void CoverageMask::setBit(i32 x, i32 y) {
    if (onGrid(x, y)) {
        m_words[y * kWordsPerRow + (x >> 5)] |= 1u << (x & 31);
    }
}

void CoverageMask::flipBit(i32 x, i32 y) {
    if (onGrid(x, y)) {
        m_words[y * kWordsPerRow + (x >> 5)] ^= 1u << (x & 31);
    }
}

bool CoverageMask::testBit(i32 x, i32 y) const {
    // The grid test comes first and short-circuits, so no word outside the array is read.
    return onGrid(x, y) && (m_words[y * kWordsPerRow + (x >> 5)] >> (x & 31) & 1u) != 0;
}

u32 CoverageMask::getPixels4(i32 x, i32 y) const {
    u32 result = 0;
    for (i32 i = 0; i < 4; ++i) {
        if (testBit(x + i, y)) {
            // At x = 126 only the two upper bytes can be set, as columns 128 and 129 are off the
            // grid.
            result |= 0xFFu << ((3 - i) * 8);
        }
    }
    return result;
}

} // namespace Kavro::Runtime
