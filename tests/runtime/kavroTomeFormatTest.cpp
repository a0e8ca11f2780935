// The Tome block: header checks, preparation, loaders, optional sections and the
// accessors over builder-written blocks (plain, packed and byte-swapped).
#include "kavroTomeScenes.hpp"
#include "kavroTomeValidator.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

using Kavro::Tome;
using Kavro::f32;
using Kavro::i32;
using Kavro::u32;
using Kavro::u8;
using namespace Kavro::Runtime;
using namespace Kavro::Test;

namespace {

// 16-aligned scratch holding one header with the given word 0.
struct alignas(16) HeaderBlock {
    // 32 words make 128 bytes, the same as the default size in word 1, so a caller that passes 128
    // as the buffer length describes a block that fits exactly.
    u32 words[32] = {};
    explicit HeaderBlock(u32 w0, u32 size = 128) {
        words[0] = w0;
        words[1] = size;
    }
};

// Logs what the loaders ask for and hand back, so a test can compare the two lists. A refused call
// is logged too: its size goes into sizes and a null into given, which is why given and released
// can only be compared before refuse is set.
class RecordingAllocator : public TomeAllocator {
public:
    std::vector<u32> sizes;
    std::vector<void*> given, released;
    bool refuse = false;
    void* allocate(u32 byteCount) override {
        sizes.push_back(byteCount);
        void* p = refuse ? nullptr : ::operator new(byteCount);
        given.push_back(p);
        return p;
    }
    void release(void* block) override {
        released.push_back(block);
        ::operator delete(block);
    }
};

// The unnamed stream is destroyed at the end of its statement, which flushes and closes the file
// before the path is returned. An empty vector still creates the file, with length zero.
std::string writeFile(const std::string& name, const std::vector<u8>& bytes) {
    std::string path = (std::filesystem::temp_directory_path() / name).string();
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return path;
}

} // namespace

// Word 0 carries the magic 0xD6 in its top byte and the version in its low bits; versions 3 to 5
// pass. A swapped magic is reported as such whatever the version: 0x050000D6 is 0xD6000005
// reversed, and 0x000000D6 would be version 0. The misaligned rows use a good word 0, so only the
// address can cause their result.
TEST(TomeFormat, ValidateTomeTable) {
    struct Case {
        u32 w0;
        u32 misalign;
        TomeStatus expected;
    } cases[] = {
        {0xD6000005u, 0, TOME_OK},          {0xD6000003u, 0, TOME_OK},           {0xD6000006u, 0, TOME_TOO_NEW},
        {0xD6000002u, 0, TOME_TOO_OLD},     {0x000000D6u, 0, TOME_BYTE_SWAPPED}, {0x050000D6u, 0, TOME_BYTE_SWAPPED},
        {0xD5000005u, 0, TOME_BAD_MAGIC},   {0x0u, 0, TOME_BAD_MAGIC},           {0xD6000005u, 8, TOME_MISALIGNED},
        {0xD6000005u, 4, TOME_MISALIGNED},
    };
    for (const Case& c : cases) {
        HeaderBlock block(0);
        // The address may be off the 16-byte boundary on purpose, so the word is copied in
        // bytewise. The block is rebuilt for each case and has room for the shifted header.
        u8* at = reinterpret_cast<u8*>(block.words) + c.misalign;
        std::memcpy(at, &c.w0, 4);
        EXPECT_EQ(validateTome(at), c.expected) << std::hex << c.w0 << " +" << c.misalign;
    }
    EXPECT_EQ(validateTome(nullptr), TOME_NULL);
}

TEST(TomeFormat, BufferChecksComeBeforeAnyRead) {
    HeaderBlock block(0xD6000005u, 128);
    Tome* out = nullptr;
    EXPECT_EQ(getTomeFromBuffer(&out, nullptr, 128), TOME_NULL);
    EXPECT_EQ(getTomeFromBuffer(&out, block.words, 127), TOME_BUFFER_TOO_SMALL);  // word 1 one past the buffer
    // A refused buffer leaves the caller's pointer as it was.
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(getTomeFromBuffer(&out, block.words, 40), TOME_BUFFER_TOO_SMALL);   // shorter than the header
    EXPECT_EQ(getTomeFromBuffer(&out, block.words, 128), TOME_OK);
    EXPECT_EQ(out, reinterpret_cast<Tome*>(block.words));
    HeaderBlock bad(0x12345678u, 129);
    // Two faults at once fix the order of the checks: word 1 claims 129 bytes for a 128-byte
    // buffer and the magic is wrong, yet the size is what gets reported.
    EXPECT_EQ(getTomeFromBuffer(nullptr, bad.words, 128), TOME_BUFFER_TOO_SMALL);  // whatever the magic
    EXPECT_EQ(prepareTome(nullptr, 100), TOME_NULL);
    // 51 is one byte short of 13 words (13 * 4 = 52), and also below the 128 bytes that word 1
    // declares.
    EXPECT_EQ(prepareTome(block.words, 51), TOME_BUFFER_TOO_SMALL);
}

TEST(TomeFormat, PrepareTurnsASwappedBlockIntoTheOriginal) {
    TomeBytes original = buildTome(makeT1());
    TomeBytes swapped = original.swapped();
    ASSERT_EQ(validateTome(swapped.tome()), TOME_BYTE_SWAPPED);
    // One byte short of its size: refused as too small, left unchanged.
    TomeBytes refused = swapped;
    // The size check has to finish before the first word is swapped. A block refused halfway
    // through would be part swapped, and the byte comparison below would show it.
    EXPECT_EQ(prepareTome(refused.data(), swapped.size() - 1), TOME_BUFFER_TOO_SMALL);
    EXPECT_EQ(refused.bytes(), swapped.bytes());
    EXPECT_EQ(prepareTome(swapped.data(), swapped.size()), TOME_OK);
    // Comparing whole blocks, not just the status, catches a field that was swapped twice, at the
    // wrong width or not at all.
    EXPECT_EQ(swapped.bytes(), original.bytes());
    EXPECT_EQ(validateTomeStructure(swapped.tome()), TOME_OK);
}

// The allocator owes no particular alignment, so the loader asks for 20 bytes more than the block
// and returns a 16-aligned address inside the allocation. Moving up to such an address costs at
// most 15 bytes.
TEST(TomeFormat, AllocatorSeesSizePlusSlackAndGetsTheRawBlockBack) {
    RecordingAllocator allocator;
    TomeBytes t1 = buildTome(makeT1());
    Tome* tome = loadTomeFromMemory(t1.data(), t1.size(), &allocator);
    ASSERT_NE(tome, nullptr);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(tome) % 16, 0u);
    ASSERT_EQ(allocator.sizes, std::vector<u32>{t1.size() + 20});
    EXPECT_EQ(std::memcmp(tome, t1.data(), t1.size()), 0);
    freeTome(tome, &allocator);
    // The aligned address may differ from the allocated one, so freeTome has to find its way back
    // to the raw pointer. Equal lists show that it did.
    EXPECT_EQ(allocator.released, allocator.given);
    // A refused allocation gives null, and nothing is released.
    allocator.refuse = true;
    EXPECT_EQ(loadTomeFromMemory(t1.data(), t1.size(), &allocator), nullptr);
    EXPECT_EQ(allocator.released.size(), 1u);
    // Sizes whose slack would wrap are refused before any allocation.
    EXPECT_EQ(allocateTomeBlock(0xFFFFFFF0u, &allocator), nullptr);
    // 0xFFFFFFF0 + 20 wraps to 4 in 32 bits. Had that request reached the allocator there would be
    // a third entry; the two present are the first load and the refused one.
    EXPECT_EQ(allocator.sizes.size(), 2u);
    freeTome(nullptr, &allocator);
}

// Runs the same bytes through the file and the memory loader, which must agree on what loads.
// Extra bytes after the block are tolerated because word 1 gives the real length, while one
// missing byte is enough to refuse it.
TEST(TomeFormat, LoadersReturnOnlyUsableBlocks) {
    TomeBytes t1 = buildTome(makeT1());
    TomeWorld v2 = makeT1(), v6 = makeT1(), v3 = makeT1();
    v2.version = 2;
    v6.version = 6;
    v3.version = 3;
    std::vector<u8> bytes = t1.bytes();
    struct Case {
        const char* name;
        std::vector<u8> file;
        bool loads;
    } cases[] = {
        {"t1.tome", bytes, true},
        {"t1s.tome", t1.swapped().bytes(), true},
        {"t1v3.tome", buildTome(v3).bytes(), true},
        {"trailing.tome", [&] { auto b = bytes; b.resize(b.size() + 7, 0xAB); return b; }(), true},
        {"empty.tome", {}, false},
        {"truncated.tome", std::vector<u8>(bytes.begin(), bytes.end() - 1), false},
        {"header-only.tome", std::vector<u8>(bytes.begin(), bytes.begin() + 30), false},
        {"v2.tome", buildTome(v2).bytes(), false},
        {"v6.tome", buildTome(v6).bytes(), false},
        {"magic.tome", [&] { auto b = bytes; b[3] = 0x11; return b; }(), false},
    };
    for (const Case& c : cases) {
        std::string path = writeFile(c.name, c.file);
        Tome* fromFile = loadTomeFromFile(path.c_str(), nullptr);
        Tome* fromMemory = loadTomeFromMemory(c.file.data(), u32(c.file.size()), nullptr);
        EXPECT_EQ(fromFile != nullptr, c.loads) << c.name;
        EXPECT_EQ(fromMemory != nullptr, c.loads) << c.name;
        if (fromFile) {
            EXPECT_EQ(validateTomeStructure(fromFile), TOME_OK) << c.name;
            // Compares the two loaded blocks with each other, not with the input, since a swapped
            // input differs from its prepared form. The length is capped at the block's own size,
            // so the 7 trailing bytes of one case stay out of the comparison.
            EXPECT_EQ(std::memcmp(fromFile, fromMemory, std::min<size_t>(c.file.size(), fromFile->getSize())), 0);
        }
        // For the inputs that were refused both pointers are null, so these calls also rely on
        // freeTome accepting null.
        freeTome(fromFile, nullptr);
        freeTome(fromMemory, nullptr);
        std::remove(path.c_str());
    }
    EXPECT_EQ(loadTomeFromFile("/nonexistent/dir/t1.tome", nullptr), nullptr);
    EXPECT_EQ(loadTomeFromFile(nullptr, nullptr), nullptr);
    EXPECT_EQ(loadTomeFromMemory(nullptr, 100, nullptr), nullptr);
}

// The optional part runs from the smallest non-zero offset among words 10, 11 and 12 to the end of
// the block. With offsets 0, 900 and 700 in 1000 bytes it starts at 700 and takes 300.
TEST(TomeFormat, OptionalSectionsAreMeasuredAndStripped) {
    struct Case {
        u32 version;
        u32 w10, w11, w12;
        // Holds the size of the optional part, the bytes that stripping removes; stripped is the
        // block size left afterwards. The two add up to 1000 in each row.
        u32 keep;
        u32 stripped;
    } cases[] = {
        {4, 0, 900, 700, 300, 700},
        {3, 0, 900, 700, 100, 900},  // word 12 is not an offset before version 4
        {5, 950, 0, 0, 50, 950},
        {5, 0, 0, 0, 0, 1000},
    };
    for (const Case& c : cases) {
        alignas(16) u32 words[250] = {};
        words[0] = 0xD6000000u | c.version;
        words[1] = 1000;
        // A recognisable pattern in words 6 to 9 shows which of them stripping clears: 8 and 9
        // must become zero with the offsets, and 7 must survive.
        for (u32 w = 6; w < 10; ++w)
            words[w] = 0x5A5A5A5Au;
        words[10] = c.w10, words[11] = c.w11, words[12] = c.w12;
        Tome* tome = reinterpret_cast<Tome*>(words);
        EXPECT_EQ(tome->getStatistic(6), c.keep);
        EXPECT_EQ(tome->getOptionalSectionsSize(true), c.keep);
        // Measuring must not shrink the block; only the strip call below may change word 1.
        EXPECT_EQ(words[1], 1000u);
        EXPECT_EQ(tome->stripOptionalSections(), c.stripped);
        // With no optional part there is nothing to cut, so the state of words 8 to 12 is checked
        // only for the other rows.
        if (c.keep) {
            for (u32 w = 8; w <= 12; ++w)
                EXPECT_EQ(words[w], 0u) << w;
            EXPECT_EQ(words[7], 0x5A5A5A5Au);
        }
    }
    // A built block keeps validating once its optional sections are cut off.
    TomeWorld world = makeT1();
    world.optionalBytes10 = 64;
    world.optionalBytes11 = 32;
    world.portalGraph = true;
    TomeBytes t = buildTome(world);
    ASSERT_EQ(validateTomeStructure(t.tome()), TOME_OK);
    u32 before = t.size();
    EXPECT_EQ(t.tome()->getStatistic(6), 64u + 32u + 16u);
    // 64 + 32 bytes of optional data and 16 for the portal graph make the 112 that disappear.
    EXPECT_EQ(t.tome()->stripOptionalSections(), before - 112);
    EXPECT_EQ(validateTomeStructure(t.tome()), TOME_OK);
}

TEST(TomeFormat, ObjectsGatesAndStatistics) {
    TomeWorld world = makeT1();
    // The duplicate lands at index 2, so the lookup of 1001 has two candidates and must return the
    // lower index, 0. Reading index 2 back still gives 1001.
    world.objects.push_back({1001, {0, 0, 0}, {1, 1, 1}});  // a second object with id 1001
    world.gateIds = {77, 78};
    world.statisticWord = 1234;
    // Two rows over three objects fit in one 32-bit word each, which gives the 2 * 4 bytes
    // expected of selector 2 below.
    world.tiles[0].rowObjects = {{0}, {0, 1, 2}};
    for (WorldCell& c : world.tiles[0].cells)
        for (WorldPortal& p : c.portals)
            p.gate = 1;
    TomeBytes t = buildTome(world);
    const Tome* tome = t.tome();
    ASSERT_EQ(validateTomeStructure(tome), TOME_OK);
    EXPECT_EQ(tome->findObject(1001), 0);
    EXPECT_EQ(tome->findObject(1002), 1);
    EXPECT_EQ(tome->findObject(5), -1);
    EXPECT_EQ(tome->findGate(78), 1);
    EXPECT_EQ(tome->getObjectUserId(2), 1001u);
    EXPECT_EQ(tome->getGateCount(), 2u);
    EXPECT_EQ(tome->getTotalClusters(), 1u);
    EXPECT_EQ(tome->getStatistic(0), t.size());
    EXPECT_EQ(tome->getStatistic(1), 1234u);
    const TomeTile* tile = tome->getTile(0);
    // Object bits only: the whole PVS size counts for selector 2, nothing for 3.
    EXPECT_EQ(tome->getStatistic(2), 2u * 4u);
    EXPECT_EQ(tome->getStatistic(3), 0u);
    // Cell data: 2 records of 3 words, 2 portals of 4 words, 2 object entries.
    EXPECT_EQ(tome->getStatistic(4), 4u * (6 + 8 + 2));
    // Selector 5 is what remains of the tile after cell data and PVS data, so a change to either
    // of those sizes moves it as well.
    EXPECT_EQ(tome->getStatistic(5), tile->getTileBytes() - tile->getCellDataSize() - tile->getPvsDataSize());
    EXPECT_EQ(tome->getStatistic(7), 0u);
    EXPECT_EQ(tome->getStatistic(-1), 0u);
    Portal gate = Portal::read(tile->getCellPortalsView(tile->getCellRecord(0)).element(0));
    EXPECT_TRUE(gate.isGate());
    // The portal stores a position in the gate table, not an id: index 1 stands for gate id 78
    // here.
    EXPECT_EQ(gate.getGateIndex(), 1u);

    // No objects, no clusters, both kinds of bits: the shares of 0 / 0 are 0.
    TomeWorld empty;
    empty.tiles.resize(1);
    empty.tiles[0].cells.resize(1);
    empty.tiles[0].pvsFlags = 3;
    empty.tiles[0].rowObjects = {{}};
    empty.tiles[0].rowClusters = {{}};
    TomeBytes e = buildTome(empty);
    ASSERT_EQ(validateTomeStructure(e.tome()), TOME_OK);
    EXPECT_EQ(e.tome()->getStatistic(2), 0u);
    EXPECT_EQ(e.tome()->findObject(0), -1);
    // One cell record of 3 words, with no portals and no object entries to add.
    EXPECT_EQ(e.tome()->getTile(0)->getCellDataSize(), 4u * 3);
}

TEST(TomeFormat, T1ReadsBackItsWorld) {
    TomeBytes t = buildTome(makeT1());
    ASSERT_EQ(validateTomeStructure(t.tome()), TOME_OK);
    const TomeData* data = t.tome()->getData();
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(data->getTileCount(), 1u);
    EXPECT_EQ(data->getObjectCount(), 2u);
    EXPECT_EQ(data->getWord13(), 1u);
    EXPECT_EQ(data->getTotalCells(), 2u);
    EXPECT_EQ(data->mapTileIndex(0, 0), 0u);
    EXPECT_EQ(t.tome()->getTile(1), nullptr);
    EXPECT_EQ(t.tome()->getTile(-1), nullptr);
    const TomeTile* tile = t.tome()->getTile(0);
    ASSERT_NE(tile, nullptr);
    EXPECT_EQ(tile->getCellCount(), 2u);
    EXPECT_EQ(tile->getClusterCount(), 1u);
    // A leaf entry holds the cell index shifted up by one. The low bit stays 0 for a leaf that
    // belongs to a single cell.
    EXPECT_EQ(tile->getLeafCellEntry(0), 0 << 1);
    EXPECT_EQ(tile->getLeafCellEntry(1), 1 << 1);
    EXPECT_EQ(tile->findCellCluster(1), 0);
    u32 first, end;
    // The range is half-open: cells 0 and 1 come back as first 0 and end 2.
    tile->getClusterCells(0, first, end);
    EXPECT_EQ(first, 0u);
    EXPECT_EQ(end, 2u);
    // Cell 0's portal leads to local cell 1 through the plane x = 5.
    Portal p = Portal::read(tile->getCellPortalsView(tile->getCellRecord(0)).element(0));
    EXPECT_EQ(p.words[0], 1u << 29);
    // The low half is the plane quantised over the tile's x range of 0 to 10: 5 / 10 * 65535 =
    // 32767.5, stored as 32767. The high half is the target cell, 1.
    EXPECT_EQ(p.words[1], 32767u | 1u << 16);
    EXPECT_EQ(p.words[2], 0xFFFF0000u);
    Vector3 a, b;
    p.decodeRect(tile->getMin(), tile->getMax(), a, b);
    // 32767 decodes to about 4.99992, hence the tolerance. The ends of the range, 0 and 65535,
    // decode exactly, so the other coordinates are compared for equality.
    EXPECT_NEAR(a.x, 5.0f, 1e-3f);
    // The first point carries the high y, so a and b must not be taken for a sorted minimum and
    // maximum.
    EXPECT_EQ(a.y, 10.0f);
    EXPECT_EQ(b.z, 0.0f);
    Vector3 c = p.getCenter(tile->getMin(), tile->getMax());
    EXPECT_NEAR(c.y, 5.0f, 1e-6f);
    Vector3 c0, c1, c2, c3;
    p.getCorners(tile->getMin(), tile->getMax(), c0, c1, c2, c3);
    EXPECT_EQ(c1.y, 10.0f);
    EXPECT_EQ(c1.z, 0.0f);
    EXPECT_EQ(c3.y, 0.0f);
    Vector3 qmin, qmax;
    ASSERT_TRUE(tile->decodeQuantizedBox(1, qmin, qmax));
    EXPECT_NEAR(qmin.x, 5.0f, 1e-3f);
    EXPECT_EQ(qmax.x, 10.0f);
    ArrayView objects = tile->getCellObjectsView(tile->getCellRecord(1));
    ASSERT_EQ(objects.count, 1u);
    EXPECT_EQ(objects.word(0), 1u);
    SequentialReader reader(tile->getCellObjectsView(tile->getCellRecord(0)));
    EXPECT_TRUE(reader.hasNext());
    EXPECT_EQ(reader.nextWord(), 0u);
    EXPECT_FALSE(reader.hasNext());
    // Reading past the last element yields null instead of stepping beyond the view.
    EXPECT_EQ(reader.next(), nullptr);
    ArrayView bounds = data->getObjectBoundsView();
    EXPECT_EQ(bounds.floatAt(3, 3), 1.0f);  // fourth float of object 1's maximum
}

TEST(TomeFormat, PackedPlainAndSwappedBlocksGiveIdenticalLeafAnswers) {
    // 5 cells over 8 leaves, one leaf without a cell, one shared leaf split by a triangle.
    TomeWorld world;
    WorldTile tile;
    tile.tree = WorldTree::grid({0, 1, 2});
    tile.cells.resize(5);
    // Leaf numbers follow the splits with x as the highest bit, so leaf 5 (binary 101) is high x,
    // low y, high z. It has no cell and therefore no group in leafGroup either.
    tile.leafCell = {0, 1, 2, 3, 4, -1, 4, 3};
    WorldSharedLeaf shared;
    shared.otherCell = 2;
    // Leaf 3 spans x 0..5, y 5..10, z 5..10: the plane x = 2, normal +x.
    shared.triangles = {{{2, 0, 0}, {2, 1, 0}, {2, 0, 1}}};
    tile.shared[3] = shared;
    // Cluster 0 owns cells 0 and 1, cluster 1 owns cells 2 to 4.
    tile.clusterFirstCell = {0, 2};
    tile.pvsFlags = 1;
    tile.leafGroup = {0, 1, 2, 0, 1, -1, 2, 0};
    tile.rowObjects = {{}, {}, {}};
    world.tiles.push_back(tile);
    world.clusters.resize(2);
    TomeWorld packedWorld = world;
    packedWorld.tiles[0].packed = true;
    TomeBytes plain = buildTome(world), packed = buildTome(packedWorld);
    TomeBytes swapped = packed.swapped();
    ASSERT_EQ(prepareTome(swapped.data(), swapped.size()), TOME_OK);
    // These pointers look into plain, packed and swapped, which must outlive the loops below.
    std::vector<const Tome*> tomes{plain.tome(), packed.tome(), swapped.tome()};
    for (const Tome* tome : tomes)
        ASSERT_EQ(validateTomeStructure(tome), TOME_OK);
    EXPECT_EQ(packed.tome()->getTile(0)->getCellEntryWidth(), 4u);  // floorLog2(5) + 2
    // Confirms that leaf 3 lies where the sample points assume; otherwise the plane tests could
    // pass or fail for the wrong reason.
    WorldBox leaf3 = world.tiles[0].tree.leafBoxes(world.bounds)[3];
    ASSERT_EQ(leaf3.min.x, 0.0f);
    ASSERT_EQ(leaf3.min.y, 5.0f);
    ASSERT_EQ(leaf3.min.z, 5.0f);
    struct Case {
        u32 leaf;
        Vector3 point;
        i32 cell;
        i32 cellCount;
    } cases[] = {
        {0, {1, 1, 1}, 0, 1}, {5, {6, 1, 6}, -1, 0}, {7, {7, 7, 7}, 3, 1},
        {3, {3, 7, 7}, 2, 2},  // in front of the plane x = 2: the other cell
        {3, {2, 7, 7}, 3, 2},  // on the plane: the leaf's own cell
        {3, {1, 7, 7}, 3, 2},
    };
    for (const Tome* tome : tomes) {
        const TomeTile* t = tome->getTile(0);
        ArrayView groups = t->getPvsGroupMapView(t->getLeafCount());
        for (const Case& c : cases) {
            i32 cells[2] = {-1, -1};
            EXPECT_EQ(t->getLeafCells(c.leaf, cells), c.cellCount) << c.leaf;
            EXPECT_EQ(t->getLeafCellForPoint(c.leaf, c.point), c.cell) << c.leaf << " " << c.point.x;
            // Answers are compared with the world description, so an error shared by all three
            // encodings would still show.
            EXPECT_EQ(t->getLeafPvsGroup(groups, c.leaf), world.tiles[0].leafGroup[c.leaf]);
        }
        EXPECT_EQ(t->findCellCluster(1), 0);
        EXPECT_EQ(t->findCellCluster(4), 1);
    }
    // Four cells also take 4 bits per packed entry.
    packedWorld.tiles[0].cells.resize(4);
    // Cell 4 no longer exists, so the leaves that named it are reassigned. floorLog2(4) + 2 is 4
    // again, the same width as for five cells.
    packedWorld.tiles[0].leafCell = {0, 1, 2, 3, 3, -1, 1, 3};
    EXPECT_EQ(buildTome(packedWorld).tome()->getTile(0)->getCellEntryWidth(), 4u);
}

TEST(TomeFormat, CompressedRowsAreFoundThroughTheBlockTable) {
    TomeWorld world = makeT1Packed();
    world.tiles[0].log2RowsPerBlock = 1;
    world.tiles[0].leafGroup = {0, 2};
    world.tiles[0].rowObjects = {{0}, {1}, {0, 1}};
    TomeBytes t = buildTome(world);
    ASSERT_EQ(validateTomeStructure(t.tome()), TOME_OK);
    const TomeTile* tile = t.tome()->getTile(0);
    // Two rows share a block, so a row's block is its index halved: row 1 is in block 0 and row 2
    // in block 1.
    PvsBlock first = tile->getPvsBlock(1), second = tile->getPvsBlock(2);
    EXPECT_EQ(first.rowsPerBlock, 2u);
    EXPECT_EQ(first.runUnit, 1u);
    EXPECT_FALSE(first.columnMask.isPresent());
    // 32-bit rows take five literal bytes each: block 0 two rows (3 words), block 1 one (2).
    EXPECT_EQ(first.block.count, 3u);
    EXPECT_EQ(second.block.count, 2u);
    // A literal byte carries 7 row bits, so 32 bits need five of them. Row 2 is alone in its
    // block, which puts its first literal at the very start.
    EXPECT_EQ(second.block.word(0) & 0x7F, 0x3u);  // row 2's first literal: objects 0 and 1
    EXPECT_EQ(tile->getPvsDataSize(), 4u * (2 + 1 + 5));
}
