// Decoding compressed PVS rows from the block that TomeTile::getPvsBlock finds: the column
// mask and the XOR-delta row codes of a block.
#pragma once

#include "kavroTome.hpp"

namespace Kavro::Runtime {

// Decodes the column mask into rowWords words; false when its code ends early.
bool decodePvsMask(const PvsBlock& block, u32 rowWords, u32* mask);

// XORs the codes of the row's block up to the row into out (rowWords words, zero on entry),
// which gives the row; mask is the decoded column mask or null. False when the block is
// absent or ends early.
bool decodePvsBlockRow(const PvsBlock& block, u32 row, u32 rowWords, const u32* mask, u32* out);

} // namespace Kavro::Runtime
