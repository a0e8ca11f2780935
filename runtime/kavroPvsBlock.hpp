// Compressed PVS data of a tile: locating the block that holds a row (through the
// bit-packed block table) and decoding the column mask and one row of a block.
#pragma once

#include "kavroTomeWords.hpp"

namespace Kavro::Runtime {

// Header word 0 of compressed PVS data.
namespace PvsHeader {
inline constexpr u32 kColumnMask = 1u << 0;
inline constexpr u32 kRunUnitShift = 16;
inline constexpr u32 kLog2RowsShift = 24;
} // namespace PvsHeader

struct PvsBlock {
    ArrayView block; // the words of the block that holds the row
    ArrayView mask;  // the column mask code; absent without a mask
    u32 runUnit = 0;
    u32 rowsPerBlock = 1;
    bool hasMask = false;
};

// pvs: the tile's PVS data, its count the words that lie inside the tile. False when the
// header, the table or the block's offsets do not fit in it (corrupt data).
bool locatePvsBlock(const ArrayView& pvs, u32 rows, u32 row, PvsBlock& out);

// Decodes the column mask into rowWords words; false when its code ends early.
bool decodePvsMask(const PvsBlock& block, u32 rowWords, u32* mask);

// XORs the row's codes of its block into out (rowWords words, zero on entry), which gives
// the row; mask is the decoded column mask or null. False when the block ends early.
bool decodePvsBlockRow(const PvsBlock& block, u32 row, u32 rowWords, const u32* mask, u32* out);

} // namespace Kavro::Runtime
