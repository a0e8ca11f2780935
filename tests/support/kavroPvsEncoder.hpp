// Test-side writer of PVS rows, independent of the runtime's reader: plain rows, or the
// compressed form (blocks of 2^k rows coded as XOR deltas, run-length bytes with a run unit,
// an optional column mask, a bit-packed block table).
#pragma once

#include "kavroDefs.hpp"

#include <bit>
#include <vector>

namespace Kavro::Runtime {

struct PvsEncoding {
    bool compressed = false;
    u32 log2RowsPerBlock = 0; // k
    u32 runUnit = 1;          // u
    bool columnMask = false;
};

class PvsEncoder {
public:
    using Row = std::vector<u32>; // W words

    // rows: each of rowWords words. Returns the words stored at the tile's PVS data offset.
    static std::vector<u32> encode(const std::vector<Row>& rows, i32 rowWords, const PvsEncoding& e) {
        std::vector<u32> out;
        if (!e.compressed) {
            for (const Row& row : rows)
                out.insert(out.end(), row.begin(), row.begin() + rowWords);
            return out;
        }
        Row mask(rowWords, 0);
        if (e.columnMask) {
            for (const Row& row : rows)
                for (i32 i = 0; i < rowWords; ++i)
                    mask[i] |= row[i];
        }
        std::vector<u32> area; // data area: mask code, then blocks
        if (e.columnMask)
            appendBytes(area, code(wordBits(mask, rowWords * 32), e.runUnit));
        const size_t blockRows = size_t{1} << e.log2RowsPerBlock;
        const size_t blocks = (rows.size() + blockRows - 1) / blockRows;
        std::vector<u32> offsets;
        for (size_t j = 0; j < blocks; ++j) {
            offsets.push_back(static_cast<u32>(area.size()));
            std::vector<u8> bytes;
            for (size_t r = j * blockRows; r < rows.size() && r < (j + 1) * blockRows; ++r) {
                Row delta = rows[r];
                if (r != j * blockRows)
                    for (i32 i = 0; i < rowWords; ++i)
                        delta[i] ^= rows[r - 1][i];
                std::vector<bool> sequence = e.columnMask ? masked(delta, mask, rowWords) : wordBits(delta, rowWords * 32);
                const std::vector<u8> rowCode = code(sequence, e.runUnit);
                bytes.insert(bytes.end(), rowCode.begin(), rowCode.end());
            }
            appendBytes(area, bytes);
        }
        const u32 d = static_cast<u32>(area.size());
        const u32 b = floorLog2(d) + 1;
        const u32 tableWords = (b * static_cast<u32>(blocks) + 31) >> 5;
        out.push_back((e.columnMask ? 1u : 0u) | (e.runUnit & 255u) << 16 | (e.log2RowsPerBlock & 31u) << 24);
        out.push_back(d);
        std::vector<u32> table(tableWords, 0);
        for (size_t j = 0; j < blocks; ++j)
            for (u32 bit = 0; bit < b; ++bit)
                if ((offsets[j] >> bit) & 1u) {
                    const size_t at = j * b + bit;
                    table[at >> 5] |= 1u << (at & 31);
                }
        out.insert(out.end(), table.begin(), table.end());
        out.insert(out.end(), area.begin(), area.end());
        return out;
    }

    static u32 floorLog2(u32 v) { return v == 0 ? 0 : 31 - static_cast<u32>(std::countl_zero(v)); }

    // Run-length bytes for a bit sequence. The code ends with the byte that completes the
    // sequence, because the reader feeds bytes only until it has the bits it needs.
    static std::vector<u8> code(const std::vector<bool>& bits, u32 runUnit) {
        std::vector<u8> bytes;
        size_t p = 0;
        while (p < bits.size()) {
            size_t run = 0;
            while (p + run < bits.size() && bits[p + run] == bits[p])
                ++run;
            const bool value = bits[p];
            size_t units = runUnit == 0 ? 0 : run / runUnit;
            if (units > 63)
                units = 63;
            if (value && runUnit != 0 && units * runUnit > 481)
                units = 481 / runUnit;
            if (units > 0 && units * runUnit >= 7) {
                bytes.push_back(static_cast<u8>(0x80u | (value ? 0x40u : 0u) | units));
                p += units * runUnit;
            } else {
                u8 literal = 0;
                for (u32 i = 0; i < 7; ++i)
                    if (p + i < bits.size() && bits[p + i])
                        literal |= static_cast<u8>(1u << i);
                bytes.push_back(literal);
                p += 7;
            }
        }
        return bytes;
    }

private:
    static std::vector<bool> wordBits(const Row& row, i32 count) {
        std::vector<bool> bits(count);
        for (i32 i = 0; i < count; ++i)
            bits[i] = (row[i >> 5] >> (i & 31)) & 1u;
        return bits;
    }

    // One bit per set mask column, padded with zeros to whole words (none for an empty mask).
    static std::vector<bool> masked(const Row& row, const Row& mask, i32 rowWords) {
        std::vector<bool> bits;
        for (i32 i = 0; i < rowWords * 32; ++i)
            if ((mask[i >> 5] >> (i & 31)) & 1u)
                bits.push_back((row[i >> 5] >> (i & 31)) & 1u);
        bits.resize((bits.size() + 31) / 32 * 32, false);
        return bits;
    }

    static void appendBytes(std::vector<u32>& words, const std::vector<u8>& bytes) {
        for (size_t i = 0; i < bytes.size(); i += 4) {
            u32 w = 0;
            for (size_t k = 0; k < 4 && i + k < bytes.size(); ++k)
                w |= static_cast<u32>(bytes[i + k]) << (8 * k);
            words.push_back(w);
        }
    }
};

} // namespace Kavro::Runtime
