// Bit-range helpers: one walk over the partial first word, whole words, partial last word.
#include "kavroBitRange.hpp"

#include <cstring>

namespace Kavro::Runtime {

namespace {

// Calls f(wordIndex, mask) for each word that [a, b) touches, with the range's bits of it.
template <typename F>
void forEachRangeWord(u32 a, u32 b, F&& f) {
    // An empty or reversed range stops here, before b - 1 could wrap round when b is 0.
    if (a >= b)
        return;
    // Taking the last word from b - 1 keeps a range that ends on a word boundary out of the next
    // word. For [5, 40) the words are 0 and 1, with masks 0xFFFFFFE0 and 0xFF.
    u32 first = a >> 5, last = (b - 1) >> 5;
    for (u32 w = first; w <= last; ++w) {
        u32 mask = ~0u;
        if (w == first)
            mask &= ~0u << (a & 31);
        // Applied on top of the first-word mask, so a range inside one word is cut at both ends.
        // The shift stays within 0..31.
        if (w == last)
            mask &= ~0u >> (31 - ((b - 1) & 31));
        if (!f(w, mask))
            return;
    }
}

} // namespace

void setBitRange(u32* w, u32 a, u32 b) {
    forEachRangeWord(a, b, [&](u32 i, u32 mask) { return w[i] |= mask, true; });
}

void clearBitRange(u32* w, u32 a, u32 b) {
    forEachRangeWord(a, b, [&](u32 i, u32 mask) { return w[i] &= ~mask, true; });
}

bool testBitRange(const u32* w, u32 a, u32 b) {
    bool any = false;
    // Returning false at the first word with a set bit ends the walk, so a later word can't
    // overwrite any.
    forEachRangeWord(a, b, [&](u32 i, u32 mask) { return !(any = (w[i] & mask) != 0); });
    return any;
}

BitRangeClass classifyBitRange(const u32* w, u32 a, u32 b) {
    bool any = false, all = true;
    forEachRangeWord(a, b, [&](u32 i, u32 mask) {
        u32 bits = w[i] & mask;
        any = any || bits != 0;
        all = all && bits == mask;
        // Once both a set and a clear bit have been seen, later words can't change the answer.
        return !(any && !all);
    });
    // Tested before all, which is still true after an empty range.
    if (!any)
        return BITS_NONE_SET;
    return all ? BITS_ALL_SET : BITS_SOME_SET;
}

bool setBitRangeTestAny(u32* w, u32 a, u32 b) {
    bool any = false;
    forEachRangeWord(a, b, [&](u32 i, u32 mask) {
        // The old bits must be read before the next line sets them, and the walk goes on after a
        // hit because every word still has to be filled.
        any = any || (w[i] & mask) != 0;
        w[i] |= mask;
        return true;
    });
    return any;
}

bool setBitRangeTestAll(u32* w, u32 a, u32 b) {
    // An empty range therefore reports true, unlike setBitRangeTestAny.
    bool all = true;
    forEachRangeWord(a, b, [&](u32 i, u32 mask) {
        all = all && (w[i] & mask) == mask;
        w[i] |= mask;
        return true;
    });
    return all;
}

void copyBits(u32* dst, u32 dstBit, const u32* src, u32 srcBit, u32 n) {
    // Bits move singly in ascending order, so the two offsets need not share an alignment.
    for (u32 k = 0; k < n; ++k) {
        if (testBit(src, srcBit + k))
            setBit(dst, dstBit + k);
        else
            clearBit(dst, dstBit + k);
    }
}

BitArray::BitArray(u32* words, u32 byteCount, bool fill) : m_words(words) {
    std::memset(words, fill ? 0xFF : 0, byteCount);
}

} // namespace Kavro::Runtime
