// floorLog2 by a de Bruijn multiply; packed reads that never pass their view.
#include "kavroPackedBits.hpp"

namespace Kavro::Runtime {

namespace {
constexpr u32 kDeBruijn = 0x07C4ACDDu;
constexpr u8 kLog2Table[32] = {0,  9,  1,  10, 13, 21, 2,  29, 11, 14, 16, 18, 22, 25, 3, 30,
                               8,  12, 20, 28, 15, 17, 24, 7,  19, 27, 23, 6,  26, 5,  4, 31};
// A shift by 32 would be undefined, hence the separate case for full width.
constexpr u32 widthMask(u32 width) { return width >= 32 ? ~0u : (1u << width) - 1u; }
} // namespace

// Copies the highest set bit into all lower ones, so inputs with the same top bit share one table
// slot: 10 and 15 both become 15 and give 3.
u32 floorLog2(u32 x) {
    x |= x >> 1;
    x |= x >> 2;
    x |= x >> 4;
    x |= x >> 8;
    x |= x >> 16;
    return kLog2Table[(x * kDeBruijn) >> 27];
}

u32 readPackedValue(u64 k, const ArrayView& view, u32 firstWord, u32 width) {
    u64 bit = k * width;
    u64 index = firstWord + (bit >> 5);
    u32 shift = u32(bit & 31);
    u32 low = index < view.count ? view.word(u32(index)) >> shift : 0;
    // With k = 6 and width 5 the value starts at bit 30: two bits come from this word and three
    // from the next. A zero shift is excluded because it would shift by 32.
    u32 high = (shift != 0 && index + 1 < view.count) ? view.word(u32(index + 1)) << (32 - shift) : 0;
    return (low | high) & widthMask(width);
}

u32 readPackedBits(const u32* words, u64 p, u32 width) {
    u32 shift = u32(p & 31);
    u64 index = p >> 5;
    u32 value = words[index] >> shift;
    // The next word is read only if the value crosses into it, so a value ending at a word's last
    // bit does not touch memory past the array.
    if (shift != 0 && shift + width > 32)
        value |= words[index + 1] << (32 - shift);
    return value & widthMask(width);
}

} // namespace Kavro::Runtime
