/*
 * Finds and unpacks one row of a tile's compressed PVS data. The words are a two-word header, a
 * bit-packed table of block offsets and the data area, where the column mask code lies ahead of
 * the first block. locatePvsBlock checks these bounds and fills a PvsBlock; when that has a mask,
 * decodePvsMask must expand it first, since decodePvsBlockRow needs it to place the bits.
 */
#include "kavroPvsBlock.hpp"

#include "kavroPackedBits.hpp"
#include "kavroPvsRowDecoder.hpp"

#include <bit>

namespace Kavro::Runtime {

namespace {

constexpr u32 kHeaderWords = 2;

ArrayView subView(const ArrayView& words, u64 first, u64 count) {
    return ArrayView(words.base + first * 4u, 4, static_cast<u32>(count));
}

// Decodes one row code into out: the whole row without a mask, else one bit per set mask
// column. Returns false when the source ran out.
bool decodeRowCode(PvsRowDecoder& decoder, u32 rowWords, const u32* mask, u32* out) {
    if (mask == nullptr) {
        for (u32 i = 0; i < rowWords; ++i) {
            out[i] ^= decoder.next32();
        }
    } else {
        // The source bits are packed without gaps, so bits and bitsLeft carry over from one row
        // word to the next. With mask word 10100 and source bits 10 (binary), the low 0 goes to
        // column 2 and the 1 to column 4.
        u32 bits = 0;
        u32 bitsLeft = 0;
        for (u32 w = 0; w < rowWords; ++w) {
            u32 columns = mask[w];
            while (columns != 0) {
                const u32 column = static_cast<u32>(std::countr_zero(columns));
                columns &= columns - 1;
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

bool locatePvsBlock(const ArrayView& pvs, u32 rows, u32 row, PvsBlock& out) {
    if (!pvs.isPresent() || pvs.count < kHeaderWords || rows == 0 || row >= rows) {
        return false;
    }
    const u32 header = pvs.word(0);
    const u32 dataWords = pvs.word(1);
    const u32 log2Rows = (header >> PvsHeader::kLog2RowsShift) & 31u;
    const u64 rowsPerBlock = u64{1} << log2Rows;
    // Rounds up for a partly filled last block: 100 rows at 32 per block give 131 / 32 = 4 blocks,
    // and row 70 lies in block 2.
    const u64 blocks = (rows + rowsPerBlock - 1) / rowsPerBlock;
    const u64 block = row / rowsPerBlock;
    // Wide enough to hold dataWords itself: 1000 needs 9 + 1 = 10 bits. Four blocks then take 40
    // bits, or 2 table words, and the data area starts at word 4.
    const u32 width = floorLog2(dataWords) + 1;
    const u64 tableWords = (width * blocks + 31) >> 5;
    const u64 areaStart = kHeaderWords + tableWords;
    if (areaStart + dataWords > pvs.count) {
        return false;
    }
    const ArrayView table = subView(pvs, 0, areaStart);
    // Block 0's offset is also the length of the mask code in front of it.
    const u32 first = readPackedValue(0, table, kHeaderWords, width);
    const u32 begin = readPackedValue(block, table, kHeaderWords, width);
    // The table has no closing entry, so the last block ends with the data.
    const u32 end = block + 1 < blocks ? readPackedValue(block + 1, table, kHeaderWords, width) : dataWords;
    if (begin > end || end > dataWords || first > dataWords) {
        return false;
    }
    out.runUnit = (header >> PvsHeader::kRunUnitShift) & 255u;
    out.rowsPerBlock = static_cast<u32>(rowsPerBlock);
    out.block = subView(pvs, areaStart + begin, end - begin);
    out.hasMask = (header & PvsHeader::kColumnMask) != 0;
    out.mask = out.hasMask ? subView(pvs, areaStart, first) : ArrayView();
    return true;
}

bool decodePvsMask(const PvsBlock& block, u32 rowWords, u32* mask) {
    PvsRowDecoder decoder(block.mask.base, static_cast<i32>(block.mask.count), block.runUnit);
    for (u32 i = 0; i < rowWords; ++i) {
        mask[i] = decoder.next32();
    }
    return !decoder.exhausted();
}

bool decodePvsBlockRow(const PvsBlock& block, u32 row, u32 rowWords, const u32* mask, u32* out) {
    PvsRowDecoder decoder(block.block.base, static_cast<i32>(block.block.count), block.runUnit);
    // Rows are stored as differences from the row before, so decoding starts at the block's first
    // row: row 70 at 32 per block takes 70 % 32 + 1 = 7 codes.
    const u32 codes = row % block.rowsPerBlock + 1;
    for (u32 m = 0; m < codes; ++m) {
        if (!decodeRowCode(decoder, rowWords, mask, out)) {
            return false;
        }
        decoder.reset();
    }
    return true;
}

} // namespace Kavro::Runtime
