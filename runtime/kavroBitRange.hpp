// Bit operations over u32 word arrays, bit i in word i >> 5 at bit i & 31; ranges are
// half-open [a, b). Used by the PVS rows, cell and cluster bit vectors and object masks.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

inline constexpr u32 kWordBits = 32;

constexpr u32 wordsForBits(u32 bits) { return u32((u64(bits) + kWordBits - 1) / kWordBits); }

inline bool testBit(const u32* w, u32 i) { return (w[i >> 5] >> (i & 31)) & 1u; }
inline void setBit(u32* w, u32 i) { w[i >> 5] |= 1u << (i & 31); }
inline void clearBit(u32* w, u32 i) { w[i >> 5] &= ~(1u << (i & 31)); }

enum BitRangeClass : i32 { BITS_NONE_SET = 0, BITS_SOME_SET = 1, BITS_ALL_SET = 2 };

void setBitRange(u32* w, u32 a, u32 b);
void clearBitRange(u32* w, u32 a, u32 b);
// Whether any bit of [a, b) is set; false for an empty range.
bool testBitRange(const u32* w, u32 a, u32 b);
// BITS_NONE_SET for an empty range.
BitRangeClass classifyBitRange(const u32* w, u32 a, u32 b);
// Set [a, b); report whether any (or all) of its bits were set before.
bool setBitRangeTestAny(u32* w, u32 a, u32 b);
bool setBitRangeTestAll(u32* w, u32 a, u32 b);
// Bit dstBit + k of dst becomes bit srcBit + k of src, k = 0 .. n - 1.
void copyBits(u32* dst, u32 dstBit, const u32* src, u32 srcBit, u32 n);

// Borrowed bit array over caller-owned words.
class BitArray {
public:
    // Every byte set to 0xFF when fill is true, else to 0.
    BitArray(u32* words, u32 byteCount, bool fill);
    bool test(u32 i) const { return testBit(m_words, i); }
    void set(u32 i, bool value) { value ? setBit(m_words, i) : clearBit(m_words, i); }

private:
    u32* m_words;
};

} // namespace Kavro::Runtime
