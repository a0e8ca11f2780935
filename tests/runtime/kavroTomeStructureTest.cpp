// The structure check accepts every builder scene and refuses each kind of broken block.
#include "kavroTomeScenes.hpp"
#include "kavroTomeValidator.hpp"

#include <gtest/gtest.h>

#include <functional>

using Kavro::Tome;
using Kavro::i32;
using Kavro::u32;
using Kavro::u8;
using namespace Kavro::Runtime;
using namespace Kavro::Runtime::TomeLayout;
using namespace Kavro::Test;

namespace {

// Word positions (from the block start) of the parts the mutations change.
struct Places {
    // Both are byte offsets, while the methods return word indices for setWord. They are read
    // through the block's own accessors, so a Places has to be built while the block is still
    // intact.
    u32 data, tile;
    explicit Places(const TomeBytes& t)
        : data(u32(t.tome()->getData()->bytes() - t.data())), tile(u32(t.tome()->getTile(0)->bytes() - t.data())) {}
    // A data block at byte 64, for example, has its word 3 at 64 / 4 + 3 = 19.
    u32 dataWord(u32 w) const { return data / 4 + w; }
    u32 tileWord(u32 w) const { return tile / 4 + w; }
    // Section offsets count from the start of the tile, not of the Tome, so the tile's own
    // position is added before dividing. The offset is read from the block at the time of the
    // call.
    u32 tileSection(const TomeBytes& t, u32 w) const { return (tile + t.word(tileWord(w))) / 4; }
    u32 dataSection(const TomeBytes& t, u32 w) const { return (data + t.word(dataWord(w))) / 4; }
};

} // namespace

// Guards against a check that is too strict: each scene must pass as built and again after a swap
// and prepareTome, including a tile index with two stored tiles and a tile that is absent.
TEST(TomeStructure, EveryBuilderSceneIsAccepted) {
    TomeWorld remapped = makeGrid(2, 2);
    // Tile index 3 keeps two stored tiles (slots 0 and 1).
    remapped.remap = {0, 1, 2, 3};
    // The copy goes to the end of the list, directly after tile 3, and keeps id 3; only its slot
    // tells the two apart.
    remapped.tiles.push_back(remapped.tiles[3]);
    remapped.tiles[4].id = 3;
    remapped.tiles[4].slot = 1;
    // The copied tile brings its cluster with it, so the list grows to match the five stored
    // tiles.
    remapped.clusters.resize(5);
    TomeWorld absentTile = makeGrid(2, 1);
    absentTile.tiles[2].present = false;
    std::vector<TomeWorld> worlds{makeT1(), makeT1Packed(), makeT2(), makeChain(8), makeGrid(3, 7), remapped, absentTile};
    for (size_t i = 0; i < worlds.size(); ++i) {
        TomeBytes t = buildTome(worlds[i]);
        EXPECT_EQ(validateTomeStructure(t.tome()), TOME_OK) << "scene " << i;
        TomeBytes s = t.swapped();
        // The structure check reads native words, so the swapped copy has to be prepared first;
        // the assertion stops the test if that fails.
        ASSERT_EQ(prepareTome(s.data(), s.size()), TOME_OK);
        EXPECT_EQ(validateTomeStructure(s.tome()), TOME_OK) << "swapped scene " << i;
    }
}

// Each case damages one aspect of a valid block and expects a refusal. Because the unmodified
// block is accepted first, a refusal can be put down to the mutation alone.
TEST(TomeStructure, BrokenBlocksAreRefused) {
    TomeBytes base = buildTome(makeT1());
    TomeBytes packedBase = buildTome(makeT1Packed());
    ASSERT_EQ(validateTomeStructure(base.tome()), TOME_OK);
    using Mutation = std::function<void(TomeBytes&, const Places&)>;
    struct Case {
        const char* name;
        // Edits a private copy. Examples: counts of 3 | 1 << 16 claim three cells and one cluster
        // while the prefix array still says two cells, and a leaf entry of 7 << 4 is 112, which
        // names cell 56 of two.
        Mutation mutate;
        // Most damage is reported as malformed. A size word smaller than the header is the
        // exception, as it is caught as a size error.
        TomeStatus expected = TOME_MALFORMED;
        // Selects the packed scene as the base, for faults that only exist in compressed rows or
        // packed leaf entries.
        bool packed = false;
    } cases[] = {
        {"size below the header", [](TomeBytes& t, const Places&) { t.setWord(1, 40); }, TOME_BUFFER_TOO_SMALL},
        {"size cuts the last tile", [](TomeBytes& t, const Places&) { t.setWord(1, t.size() - 16); }},
        {"no data block", [](TomeBytes& t, const Places&) { t.setWord(kDataWord, 0); }},
        {"data block past the end", [](TomeBytes& t, const Places&) { t.setWord(kDataWord, t.size() - 8); }},
        {"data block off a word boundary", [](TomeBytes& t, const Places& p) { t.setWord(kDataWord, p.data + 2); }},
        {"tile table entry past the end", [](TomeBytes& t, const Places&) { t.setWord(t.word(kTileTableWord) / 4, t.size()); }},
        {"object count past the id table",
         [](TomeBytes& t, const Places& p) { t.setWord(p.dataWord(kDataObjectCountWord), 0x40000000u); }},
        {"stored tiles past the block",
         [](TomeBytes& t, const Places& p) { t.setWord(p.dataWord(kDataStoredTileCountWord), 0xFFFFFFFFu); }},
        {"more tile indices than stored tiles",
         [](TomeBytes& t, const Places& p) { t.setWord(p.dataWord(kDataTileIndexCountWord), 2); }},
        {"top tree that does not close",
         [](TomeBytes& t, const Places& p) { t.setWord(p.dataSection(t, kDataTopCodesWord), 0); }},
        {"tile tree with a dangling split",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileCodesWord), 0x30); }},
        {"tile tree node count too small",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileWord(kTileNodesWord), 2); }},
        {"tile with another tile's id", [](TomeBytes& t, const Places& p) { t.setWord(p.tileWord(kTileIdWord), 1); }},
        {"tile with a negative slot", [](TomeBytes& t, const Places& p) { t.setWord(p.tileWord(kTileIdWord), 0xFF000000u); }},
        {"negative cluster count",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileWord(kTileCountsWord), 2 | 0xFFFF0000u); }},
        {"cell count that disagrees with the prefix",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileWord(kTileCountsWord), 3 | 1 << 16); }},
        {"leaf map entry past the cells",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileClusterTableWord) + 1, 7 << 4); }},
        {"negative leaf map entry",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileClusterTableWord) + 1, 0x80000000u); }},
        {"shared leaf without candidates",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileClusterTableWord) + 1, 1); }},
        {"cluster table past the cells",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileClusterTableWord), 3); }},
        {"portal range past the portals",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileCellRecordsWord), 0x00100001u); }},
        {"object range past the objects",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileCellRecordsWord) + 1, 0xFFFFF001u); }},
        {"cell object past the objects",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileCellObjectsWord), 2); }},
        {"portal on axis 3",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTilePortalsWord), 3u << 30); }},
        {"portal into a missing cell",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTilePortalsWord) + 1, 5u << 16); }},
        {"portal into a missing tile",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTilePortalsWord), 1u << 29 | 4); }},
        {"gate portal without gates",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTilePortalsWord), 1u << 27); }},
        {"group past the rows",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileGroupMapWord), 2); }},
        {"rows shorter than the objects",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileWord(kTilePvsShapeWord), 2 | 1 << 16); }},
        {"rows past the block",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileWord(kTilePvsShapeWord), 0xFFFF | 32 << 16); }},
        {"decreasing prefix array",
         [](TomeBytes& t, const Places& p) { t.setWord(p.dataSection(t, kDataFirstCellWord), 5); }},
        {"remap past the stored tiles",
         [](TomeBytes& t, const Places& p) {
             // Point the remap word at the first-cluster array: entry 0 is 0, then make it 1.
             t.setWord(p.dataWord(kDataRemapWord), t.word(p.dataWord(kDataFirstCellWord)));
             // The offset in kDataFirstCellWord is unchanged, so this still reaches the array that
             // now serves as the remap. The block stores a single tile, number 0, so an entry of 1
             // is one past it.
             t.setWord(p.dataSection(t, kDataFirstCellWord), 1);
         }},
        {"global object past the objects",
         [](TomeBytes& t, const Places& p) {
             // The count is raised first from the test's point of view, but both words are needed:
             // without a count of 1 the list would have no entry to check.
             t.setWord(p.dataWord(kDataGlobalCountWord), 1);
             // Skips the array's first entry, 0, to reach the second, the total of 2 cells. Read
             // as an object index, 2 is just past objects 0 and 1.
             t.setWord(p.dataWord(kDataGlobalListWord), t.word(p.dataWord(kDataFirstCellWord)) + 4);  // holds 2
         }},
        {"cluster object past the objects",
         [](TomeBytes& t, const Places& p) { t.setWord(p.dataSection(t, kDataClusterObjectsWord), 9); }},
        {"optional area past the end", [](TomeBytes& t, const Places&) { t.setWord(kOptionalSectionWord0, t.size() + 4); }},
        {"portal graph past the end",
         [](TomeBytes& t, const Places&) { t.setWord(kPortalGraphWord, t.size() - 4); }},
        {"compressed block offset past the data",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTilePvsDataWord) + 2, 0xFFFFFFFFu); },
         TOME_MALFORMED, true},
        {"compressed data past the block",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTilePvsDataWord) + 1, 0x10000); },
         TOME_MALFORMED, true},
        {"packed map entry past the cells",
         [](TomeBytes& t, const Places& p) { t.setWord(p.tileSection(t, kTileClusterTableWord) + 1, 0x6); },
         TOME_MALFORMED, true},
    };
    for (const Case& c : cases) {
        // A fresh copy per case keeps one mutation from leaking into the next.
        TomeBytes t = c.packed ? packedBase : base;
        // Must come before the mutation: several cases break the very offsets that getData and
        // getTile follow.
        Places places(t);
        c.mutate(t, places);
        EXPECT_EQ(validateTomeStructure(t.tome()), c.expected) << c.name;
    }
    EXPECT_EQ(validateTomeStructure(nullptr), TOME_NULL);
}

// The directory caches counts over the tree codes. A wrong count leaves every offset in range, so
// it is only found by comparing the directory with the codes themselves.
TEST(TomeStructure, RankDirectoryMustMatchItsCodes) {
    // Nine levels give 512 leaves and 511 splits, 1023 nodes in all, large enough for the tree to
    // need a directory.
    TomeBytes t = buildTome(makeChain(9));  // 1023 nodes: a directory of level-2 and level-3 entries
    ASSERT_EQ(validateTomeStructure(t.tome()), TOME_OK);
    Places p(t);
    const TomeTile* tile = t.tome()->getTile(0);
    // The directory starts right after the words that hold the node codes, so its position follows
    // from the node count.
    u32 dir = p.tileSection(t, kTileCodesWord) + codeWords(tile->getTree().nodeCount);
    // Flipping a bit guarantees a different value whatever was stored, which writing a constant
    // would not.
    t.setWord(dir + 1, t.word(dir + 1) ^ 0x100);
    EXPECT_EQ(validateTomeStructure(t.tome()), TOME_MALFORMED);
}
