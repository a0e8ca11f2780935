/*
 * Rebuilds one PVS row from a block that stores rows as XOR differences. One decoder runs through
 * the block's codes in order, and each code is XORed onto the same output, so the row appears once
 * the last code is in. With a column mask a code holds bits for the set columns alone, and the
 * mask has to be decoded first.
 */
#include "kavroPvsRowCodes.hpp"

#include "kavroPvsRowDecoder.hpp"

#include <bit>

namespace Kavro::Runtime {

namespace {

// Decodes one row code into out: the whole row without a mask, else one bit per set mask
// column. Returns false when the source ran out.
bool decodeRowCode(PvsRowDecoder& decoder, u32 rowWords, const u32* mask, u32* out) {
    if (mask == nullptr) {
        for (u32 i = 0; i < rowWords; ++i) {
            out[i] ^= decoder.next32();
        }
    } else {
        u32 bits = 0;
        u32 bitsLeft = 0;
        for (u32 w = 0; w < rowWords; ++w) {
            u32 columns = mask[w];
            while (columns != 0) {
                const u32 column = static_cast<u32>(std::countr_zero(columns));
                columns &= columns - 1;
                // A mask with 40 set columns draws two words; the 24 bits left in the second are
                // dropped on return.
                if (bitsLeft == 0) {
                    bits = decoder.next32();
                    bitsLeft = 32;
                }
                out[w] ^= (bits & 1u) << column;
                bits >>= 1;
                --bitsLeft;
            }
        }
    }
    return !decoder.exhausted();
}

} // namespace

bool decodePvsMask(const PvsBlock& block, u32 rowWords, u32* mask) {
    PvsRowDecoder decoder(block.columnMask.base, static_cast<i32>(block.columnMask.count), block.runUnit);
    for (u32 i = 0; i < rowWords; ++i) {
        mask[i] = decoder.next32();
    }
    return !decoder.exhausted();
}

bool decodePvsBlockRow(const PvsBlock& block, u32 row, u32 rowWords, const u32* mask, u32* out) {
    if (!block.block.isPresent() || block.rowsPerBlock == 0) {
        return false;
    }
    PvsRowDecoder decoder(block.block.base, static_cast<i32>(block.block.count), block.runUnit);
    // Row 6 with 4 rows per block needs 6 % 4 + 1 = 3 codes.
    const u32 codes = row % block.rowsPerBlock + 1;
    for (u32 m = 0; m < codes; ++m) {
        if (!decodeRowCode(decoder, rowWords, mask, out)) {
            return false;
        }
        // Drops bits decoded beyond this row, which would otherwise shift the next one.
        decoder.reset();
    }
    return true;
}

} // namespace Kavro::Runtime
