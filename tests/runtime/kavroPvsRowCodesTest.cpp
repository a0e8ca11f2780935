#include "kavroPvsEncoder.hpp"
#include "kavroPvsRowCodes.hpp"
#include "kavroPvsRowDecoder.hpp"
#include "kavroTomeLayout.hpp"

#include <gtest/gtest.h>

#include <random>

namespace Kavro::Runtime {
namespace {

TEST(PvsRowDecoder, RunLengthBytes) {
    // Bytes 05 81 C2 86 with run unit 3: 1,0,1,0,0,0,0, three 0s, six 1s, six 0s; then
    // literal zero bytes complete the word.
    const u32 words[] = {0x86C28105u, 0x00000000u};
    PvsRowDecoder decoder(words, 2, 3);
    EXPECT_EQ(0x0000FC05u, decoder.next32());
    EXPECT_FALSE(decoder.exhausted());

    // A run byte with a count of 0 appends nothing; a run of ones fills whole words.
    PvsRowDecoder runs(nullptr, 0, 4);
    runs.feedByte(0x80);
    runs.feedByte(0xC0);
    runs.feedByte(0xC0 | 16); // 64 ones
    EXPECT_EQ(0xFFFFFFFFu, runs.next32());
    EXPECT_EQ(0xFFFFFFFFu, runs.next32());
    EXPECT_EQ(0u, runs.next32());
    EXPECT_TRUE(runs.exhausted());

    // Too short a source: exhausted, and never read past it.
    const u32 one = 0x7F7F7F7Fu; // 28 literal ones
    PvsRowDecoder shortSource(&one, 1, 1);
    EXPECT_EQ(0u, shortSource.next32());
    EXPECT_TRUE(shortSource.exhausted());
}

// A bare tile block whose only section is compressed PVS data: enough for getPvsBlock.
struct PvsTile {
    std::vector<u32> words;

    PvsTile(const std::vector<u32>& pvs, u32 rows, u32 bits) : words(TomeLayout::kTileWords, 0) {
        words.insert(words.end(), pvs.begin(), pvs.end());
        words[TomeLayout::kTileFlagsWord] = TomeLayout::kTileFlagPacked | u32(words.size() * 4) << 8;
        words[TomeLayout::kTilePvsShapeWord] = rows | bits << 16;
        words[TomeLayout::kTilePvsDataWord] = TomeLayout::kTileWords * 4;
    }
    const TomeTile& tile() const { return *reinterpret_cast<const TomeTile*>(words.data()); }
    const u8* at(u32 word) const { return reinterpret_cast<const u8*>(&words[TomeLayout::kTileWords + word]); }
};

TEST(PvsRowCodes, BlockTableLocatesBlocks) {
    // rows 5, k = 1, D = 10: b = 4, three entries (0, 3, 7) packed into one word.
    std::vector<u32> pvs = {1u << 24, 10u, 0x730u};
    pvs.resize(3 + 10, 0);
    PvsTile t(pvs, 5, 32);
    PvsBlock block = t.tile().getPvsBlock(3);
    EXPECT_EQ(t.at(6), block.block.base);
    EXPECT_EQ(4u, block.block.count);
    EXPECT_EQ(2u, block.rowsPerBlock);
    EXPECT_FALSE(block.columnMask.isPresent());
    block = t.tile().getPvsBlock(4);
    EXPECT_EQ(t.at(10), block.block.base);
    EXPECT_EQ(3u, block.block.count);

    // Offsets out of order or past D leave the block absent, and decoding fails.
    for (u32 table : {0x370u, 0xF30u}) {
        pvs[2] = table;
        PvsTile bad(pvs, 5, 32);
        u32 row[1] = {0};
        EXPECT_FALSE(decodePvsBlockRow(bad.tile().getPvsBlock(table == 0x370u ? 2 : 4), 4, 1, nullptr, row)) << table;
    }
}

using Row = PvsEncoder::Row;

std::vector<Row> randomRows(u32 rows, u32 rowWords, u32 bits, u32 seed) {
    std::mt19937 random(seed);
    std::vector<Row> v(rows, Row(rowWords, 0));
    for (Row& row : v) {
        const u32 density = random() % 4;
        for (u32 i = 0; i < bits; ++i) {
            // Runs as well as noise, and columns that no row sets (for the mask).
            const bool set = density == 0 ? (i / 20) % 2 == 0 : (i % 7 != 3 && random() % (density + 1) == 0);
            if (set)
                row[i >> 5] |= 1u << (i & 31);
        }
    }
    return v;
}

bool decodeRow(const std::vector<u32>& pvs, u32 rows, u32 row, u32 rowWords, Row& out) {
    PvsTile t(pvs, rows, rowWords * 32);
    const PvsBlock block = t.tile().getPvsBlock(row);
    const bool hasMask = block.columnMask.isPresent();
    Row mask(rowWords, 0);
    if (hasMask && !decodePvsMask(block, rowWords, mask.data()))
        return false;
    out.assign(rowWords, 0);
    return decodePvsBlockRow(block, row, rowWords, hasMask ? mask.data() : nullptr, out.data());
}

TEST(PvsRowCodes, EncodingsRoundTrip) {
    struct Case {
        u32 rows, bits, k, u;
        bool mask;
    };
    const Case cases[] = {
        {3, 77, 0, 1, false}, {3, 77, 2, 3, false}, {3, 77, 3, 1, true},  {5, 40, 1, 3, true},
        {17, 500, 2, 7, false}, {17, 500, 4, 2, true}, {9, 32, 0, 0, false}, {64, 1000, 3, 9, true},
    };
    for (const Case& c : cases) {
        const u32 rowWords = (c.bits + 31) / 32;
        const std::vector<Row> rows = randomRows(c.rows, rowWords, c.bits, c.rows * 31 + c.bits);
        const std::vector<u32> pvs = PvsEncoder::encode(rows, i32(rowWords), {true, c.k, c.u, c.mask});
        for (u32 r = 0; r < c.rows; ++r) {
            Row decoded;
            ASSERT_TRUE(decodeRow(pvs, c.rows, r, rowWords, decoded)) << "row " << r << " k " << c.k;
            EXPECT_EQ(rows[r], decoded) << "row " << r << " k " << c.k << " u " << c.u << " mask " << c.mask;
        }
    }
}

TEST(PvsRowCodes, ColumnMaskSelectsColumns) {
    // Mask {3, 40}, W = 2; the row's sequence starts 0, 1: only column 40 is set, and the
    // row code supplies one word.
    const u32 rowWords = 2;
    std::vector<u32> area;
    Row mask = {1u << 3, 1u << 8};
    std::vector<bool> maskBits(64);
    maskBits[3] = maskBits[40] = true;
    std::vector<u8> maskCode = PvsEncoder::code(maskBits, 1);
    std::vector<bool> rowBits(32);
    rowBits[1] = true;
    std::vector<u8> rowCode = PvsEncoder::code(rowBits, 1);
    auto pack = [](const std::vector<u8>& bytes) {
        std::vector<u32> w((bytes.size() + 3) / 4, 0);
        for (size_t i = 0; i < bytes.size(); ++i)
            w[i / 4] |= u32(bytes[i]) << (8 * (i % 4));
        return w;
    };
    const std::vector<u32> m = pack(maskCode), r = pack(rowCode);
    const u32 d = u32(m.size() + r.size());
    std::vector<u32> pvs = {TomeLayout::kPvsColumnMaskFlag | 1u << 16, d, u32(m.size())};
    pvs.insert(pvs.end(), m.begin(), m.end());
    pvs.insert(pvs.end(), r.begin(), r.end());
    Row decoded;
    ASSERT_TRUE(decodeRow(pvs, 1, 0, rowWords, decoded));
    EXPECT_EQ((Row{0u, 1u << 8}), decoded);

    // An empty mask: zero rows that consume nothing, even from an empty block.
    std::vector<bool> none(64);
    const std::vector<u32> e = pack(PvsEncoder::code(none, 1));
    std::vector<u32> empty = {TomeLayout::kPvsColumnMaskFlag | 1u << 16, u32(e.size()), u32(e.size())};
    empty.insert(empty.end(), e.begin(), e.end());
    ASSERT_TRUE(decodeRow(empty, 1, 0, rowWords, decoded));
    EXPECT_EQ((Row{0u, 0u}), decoded);
}

TEST(PvsRowCodes, TruncatedCodesFail) {
    const u32 rowWords = 3;
    const std::vector<Row> rows = randomRows(4, rowWords, 90, 5);
    for (bool mask : {false, true}) {
        std::vector<u32> pvs = PvsEncoder::encode(rows, rowWords, {true, 2, 1, mask});
        // Shrink D and the data by one word: the last row's code ends early.
        pvs[1] -= 1;
        pvs.pop_back();
        Row decoded;
        EXPECT_FALSE(decodeRow(pvs, 4, 3, rowWords, decoded)) << mask;
    }
}

} // namespace
} // namespace Kavro::Runtime
