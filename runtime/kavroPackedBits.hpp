// Bit-packed reads shared by the leaf maps, group maps and compressed PVS data, and the
// logarithm that sizes their fields.
#pragma once

#include "kavroTomeWords.hpp"

namespace Kavro::Runtime {

// floor(log2(x)) for x >= 1, 0 for x = 0.
u32 floorLog2(u32 x);

// The width-bit value (width 1 to 31) at bit k x width counted from word firstWord of a
// view of u32 words, least significant bit first. Words beyond the view read as 0.
u32 readPackedValue(u64 k, const ArrayView& view, u32 firstWord, u32 width);

// The width-bit value at bit position p of a plain word array that holds at least the
// words the value touches.
u32 readPackedBits(const u32* words, u64 p, u32 width);

// Words of `count` packed entries of `width` bits.
constexpr u32 packedWords(u64 count, u32 width) { return u32((count * width + 31) / 32); }

} // namespace Kavro::Runtime
