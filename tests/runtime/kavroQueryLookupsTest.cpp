// Lookups of points, tiles and clusters, answered from the world description, in both
// binding modes and over plain, packed and byte-swapped blocks.
#include "kavroQuery.hpp"
#include "kavroSimdFrustum.hpp"
#include "kavroTomeScenes.hpp"
#include "kavroTomeValidator.hpp"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <memory>
#include <random>

using Kavro::f32;
using Kavro::i32;
using Kavro::u32;
using Kavro::u8;
using namespace Kavro::Runtime;
using namespace Kavro::Test;

namespace {

// A bound Query over one built block, by Tome or by the caller's tile pointers.
struct Bound {
    // Members are destroyed in reverse order, so the query goes first and whatever it still refers
    // to in the block or the pointer array outlives it.
    TomeBytes bytes;
    std::vector<const TomeTile*> tiles;
    std::unique_ptr<Query> query = std::make_unique<Query>();

    Bound(const TomeWorld& world, bool byTome, bool swapped = false) : bytes(buildTome(world)) {
        // A byte-swapped block must go through prepareTome before anything reads it; the
        // validation and binding below then treat both encodings alike.
        if (swapped) {
            bytes = bytes.swapped();
            EXPECT_EQ(prepareTome(bytes.data(), bytes.size()), TOME_OK);
        }
        EXPECT_EQ(validateTomeStructure(bytes.tome()), TOME_OK);
        if (byTome) {
            query->bindTome(bytes.tome());
        } else {
            const TomeData* data = bytes.tome()->getData();
            // The caller's array is indexed by tile index and holds the tile in slot 0 of each. It
            // is filled completely before its address is passed on, because growing the vector
            // could move it.
            for (u32 t = 0; t < data->getTileCount(); ++t)
                tiles.push_back(bytes.tome()->getTile(i32(data->mapTileIndex(t, 0))));
            query->bindData(data, tiles.data());
        }
    }
};

// Expected (tile, cell, cluster) of a point from the world description.
struct Expected {
    // ~0u stands for no cell or no cluster. A point outside the data has tile 0, so the tile alone
    // does not tell a hit from a miss.
    u32 tile, cell, cluster;
};
// Walks the world description as a lookup would: top tree to tile, tile tree to leaf, leaf to
// cell, cell to cluster. A miss at one step ends the walk with what is known so far.
Expected expectedFor(const TomeWorld& world, const Vector3& p) {
    i32 t = world.topTree.leafOf(world.bounds, p);
    if (t < 0)
        return {0, ~0u, ~0u};
    u32 stored = world.storedTileOf(u32(t));
    const WorldTile& tile = world.tiles[stored];
    // The tile's tree is walked in the tile's own box, which can be smaller than its share of the
    // top tree, so a point can have a tile and still miss every leaf.
    i32 leaf = tile.tree.leafOf(world.tileBox(stored), p);
    i32 cell = leaf < 0 ? -1 : tile.cellOfLeaf(u32(leaf));
    if (cell < 0)
        return {u32(t), ~0u, ~0u};
    // Finds the last cluster whose first cell is not above the cell. With first cells {0, 10, 20},
    // cell 12 passes 10, stops at 20 and gives local 1. An empty list skips the loop and yields
    // ~0u below.
    u32 local = 0;
    while (local + 1 < tile.clusterFirstCell.size() && tile.clusterFirstCell[local + 1] <= u32(cell))
        ++local;
    u32 cluster = tile.clusterFirstCell.empty() ? ~0u : world.firstClusterOf(stored) + local;
    return {u32(t), u32(cell), cluster};
}

} // namespace

// The same six points are looked up in all eight combinations of packing, binding and byte order.
// A point on the split at x = 5 belongs to the upper cell, and the upper bound of 10 still counts
// as inside.
TEST(QueryLookups, T1PointsInEveryBindingAndEncoding) {
    struct Case {
        Vector3 p;
        u32 tile, cell, cluster;
    } cases[] = {
        {{2, 5, 5}, 0, 0, 0},   {{7, 5, 5}, 0, 1, 0},         {{5, 5, 5}, 0, 1, 0},
        {{10, 10, 10}, 0, 1, 0}, {{10.001f, 5, 5}, 0, ~0u, ~0u}, {{0, 0, 0}, 0, 0, 0},
    };
    for (bool packed : {false, true})
        for (bool byTome : {false, true})
            for (bool swapped : {false, true}) {
                Bound b(packed ? makeT1Packed() : makeT1(), byTome, swapped);
                for (const Case& c : cases) {
                    CellLocation at;
                    b.query->findCell(at, &c.p.x);
                    EXPECT_EQ(at.tile, c.tile) << c.p.x;
                    EXPECT_EQ(at.cell, c.cell) << c.p.x << " packed " << packed << " tome " << byTome;
                    EXPECT_EQ(b.query->findCluster(&c.p.x), c.cluster) << c.p.x;
                    const TomeTile* tile = b.query->getTile(0);
                    u32 leaf = b.query->findLeaf(tile, &c.p.x);
                    EXPECT_EQ(leaf, c.cell) << c.p.x;  // leaf i holds cell i
                    // Group of the point's leaf: leaf i is group i in T1.
                    i32 group = leaf == ~0u ? -1 : tile->getLeafPvsGroup(tile->getPvsGroupMapView(tile->getLeafCount()), leaf);
                    // Outside the data the cell is ~0u, which converts to -1, the group chosen
                    // above for a missing leaf.
                    EXPECT_EQ(group, i32(c.cell)) << c.p.x;
                }
                // This is the point at x = 10.001. findTile reports the miss itself, whereas
                // findCell leaves tile 0 and marks the miss in the cell.
                EXPECT_EQ(b.query->findTile(&cases[4].p.x), ~0u);
                EXPECT_EQ(b.query->getTotalCells(), 2u);
                EXPECT_EQ(b.query->getArenaTop(), b.query->getArenaMark());
            }
}

// Compares 2,000 random points per binding with expectedFor, on a grid altered to include a tile
// without clusters, a tile with several and a leaf without a cell.
TEST(QueryLookups, GridScenesAgreeWithTheWorldDescription) {
    std::mt19937 rng(3);
    TomeWorld grid = makeGrid(3, 5);
    // Tile 5 without clusters, tile 6 with three, leaf 0 of tile 1 without a cell.
    grid.tiles[5].clusterFirstCell.clear();
    grid.tiles[6].clusterFirstCell = {0, 10, 20};
    // The cluster array must match the edited first-cell lists, so it is resized after them.
    grid.clusters.resize(grid.totalClusters());
    grid.tiles[1].leafCell.resize(grid.tiles[1].tree.leafCount());
    // Leaf i is given cell i explicitly so that a single leaf can then be set to -1.
    for (u32 l = 0; l < grid.tiles[1].leafCell.size(); ++l)
        grid.tiles[1].leafCell[l] = i32(l);
    grid.tiles[1].leafCell[0] = -1;
    std::uniform_real_distribution<f32> u(-1, 101);
    for (bool byTome : {false, true}) {
        Bound b(grid, byTome);
        for (int i = 0; i < 2000; ++i) {
            Vector3 p(u(rng), u(rng), u(rng));
            if (i % 4 == 0)
                p = Vector3(std::round(p.x / 12.5f) * 12.5f, p.y, std::round(p.z / 25.0f) * 25.0f);  // on splits
            Expected e = expectedFor(grid, p);
            CellLocation at;
            b.query->findCell(at, &p.x);
            ASSERT_EQ(at.cell, e.cell) << p.x << " " << p.y << " " << p.z;
            // The tile is compared only for points with a cell, since the expected tile of a miss
            // is partly a filler value.
            if (e.cell != ~0u) {
                EXPECT_EQ(at.tile, e.tile);
            }
            EXPECT_EQ(b.query->findCluster(&p.x), e.cluster) << p.x << " " << p.y << " " << p.z;
        }
    }
}

// The tile's box ends at x = 8 while the top tree still assigns it the space up to 10, so x = 9
// finds the tile but no cell.
TEST(QueryLookups, PointInTheGapOfATighterTileBoxHasNoCell) {
    TomeWorld world = makeT1();
    world.tiles[0].box = WorldBox{{0, 0, 0}, {8, 10, 10}};
    Bound b(world, true);
    Vector3 gap(9, 5, 5), inside(7, 5, 5);
    CellLocation at;
    b.query->findCell(at, &gap.x);
    EXPECT_EQ(at.tile, 0u);
    EXPECT_EQ(at.cell, ~0u);
    EXPECT_FALSE(at.isValid());
    EXPECT_EQ(b.query->findCluster(&gap.x), ~0u);
    b.query->findCell(at, &inside.x);
    EXPECT_EQ(at.cell, 1u);  // split at x = 4 in the tighter box
}

// Tile t starts at stored tile remap[t], and the slot is added to that. Tile 1 spans 3 - 1 = 2
// slots, so slot 1 is stored tile 2.
TEST(QueryLookups, RemapSlotsAndClusterIndices) {
    TomeWorld world = makeGrid(2, 2);
    // Tile index 1 keeps stored tiles 1 and 2 (slot 0 and 1); tile 0 has two clusters.
    world.remap = {0, 1, 3, 4};
    WorldTile second = world.tiles[1];
    second.id = 1;
    second.slot = 1;
    // Inserted right behind stored tile 1, because the slots of a tile index must be adjacent for
    // the remap to find them.
    world.tiles.insert(world.tiles.begin() + 2, second);
    world.tiles[0].clusterFirstCell = {0, 2};
    world.clusters.resize(world.totalClusters());
    Bound b(world, true);
    const TomeData* data = b.bytes.tome()->getData();
    EXPECT_EQ(b.query->getTile(1), b.bytes.tome()->getTile(1));
    // Without a slot the first one is meant: remap[2] is 3.
    EXPECT_EQ(b.query->getTile(2), b.bytes.tome()->getTile(3));
    EXPECT_EQ(data->mapTileIndex(1, 1), 2u);
    // Clusters are numbered through the stored tiles: two in tile 0, then one in each of the four
    // others, six in all. Cluster 3 is therefore slot 1 of tile 1, and both 6 and -1 are out of
    // range.
    struct Case {
        i32 cluster;
        bool ok;
        u32 tile, slot, local;
    } cases[] = {{0, true, 0, 0, 0}, {1, true, 0, 0, 1}, {2, true, 1, 0, 0}, {3, true, 1, 1, 0},
                 {4, true, 2, 0, 0}, {5, true, 3, 0, 0}, {6, false, 0, 0, 0}, {-1, false, 0, 0, 0}};
    for (const Case& c : cases) {
        // No expected value is 99, so an output that was not written shows up. After a refusal the
        // outputs are not examined.
        u32 tile = 99, slot = 99, local = 99;
        EXPECT_EQ(b.query->splitClusterIndex(c.cluster, tile, slot, local), c.ok) << c.cluster;
        if (c.ok) {
            EXPECT_EQ(tile, c.tile) << c.cluster;
            EXPECT_EQ(slot, c.slot) << c.cluster;
            EXPECT_EQ(local, c.local) << c.cluster;
        }
    }
    // Equal counts with a remap that maps every t to t: the array is not consulted.
    TomeWorld same = makeGrid(2, 1);
    same.remap = {0, 1, 2, 3};
    Bound s(same, true);
    EXPECT_EQ(s.query->getTile(3), s.bytes.tome()->getTile(3));
}

// Cell and cluster bits run on across tiles: tile 1 begins at cell bit 4 and cluster bit 3. Cells
// 0 and 3 (0x09) fall into clusters 0 and 2, which gives 0x5.
TEST(QueryLookups, CellBitsBecomeClusterBits) {
    TomeWorld world = makeGrid(1, 2);  // two tiles of four cells
    world.tiles[0].clusterFirstCell = {0, 1, 3};  // clusters {0}, {1, 2}, {3}
    world.clusters.resize(world.totalClusters());
    Bound b(world, true);
    struct Case {
        u32 cells;
        u32 clusters;
    } cases[] = {
        {0x00, 0x0},
        {0x0F, 0x7},   // every cell of tile 0: all its clusters
        {0x04, 0x2},   // cell 2: cluster 1
        {0x09, 0x5},   // cells 0 and 3
        {0x10, 0x8},   // one cell of tile 1, a tile of one cluster
        {0xF0, 0x8},
    };
    for (const Case& c : cases) {
        u32 cells[1] = {c.cells}, clusters[1] = {0};
        b.query->cellBitsToClusterBits(clusters, cells);
        EXPECT_EQ(clusters[0], c.clusters) << std::hex << c.cells;
    }
}

// Of the three global objects, 2 is in the frustum, 3 lies outside it, and 4 is in it but marked
// done, so one remains.
TEST(QueryLookups, GlobalObjectsPassTheFrustumAndSkipDoneOnes) {
    TomeWorld world = makeT1();
    world.objects.push_back({3, {1, 1, 1}, {2, 2, 2}});
    world.objects.push_back({4, {100, 100, 100}, {101, 101, 101}});  // outside the unit cube
    world.objects.push_back({5, {-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}});
    world.globalObjects = {2, 3, 4};
    Bound b(world, true);
    CameraTransform cube;  // identity: the cube [-1, 1]^3
    SimdFrustum frustum(cube);
    u32 storage[8];
    IndexList list(storage, 8);
    ASSERT_TRUE(list.testPresent());
    // One bit per object index, here object 4.
    u32 done[1] = {1u << 4};
    b.query->collectGlobalObjects(&list, &frustum, done);
    ASSERT_EQ(list.getSize(), 1);
    EXPECT_EQ(list.get(0), 2u);
    // Without object bounds every global object not done stays visible.
    world.objectBounds = false;
    // The flag is part of the world description, so a new block has to be built for it to take
    // effect.
    Bound nb(world, true);
    ASSERT_TRUE(list.testPresent());
    nb.query->collectGlobalObjects(&list, &frustum, nullptr);
    // 3 and not 4: the entry from the first pass does not carry over.
    EXPECT_EQ(list.getSize(), 3);
    // A full list stops and reports.
    IndexList one(storage, 1);
    ASSERT_TRUE(one.testPresent());
    nb.query->collectGlobalObjects(&one, &frustum, nullptr);
    EXPECT_EQ(one.getSize(), 1);
    // The list keeps the one object that fits, and the overflow is read from the query's error.
    EXPECT_EQ(nb.query->getError(), ERROR_CAPACITY);
}

TEST(QueryLookups, LookupsLeaveTheFloatingPointStateAlone) {
    u32 saved = _mm_getcsr();
    _mm_setcsr(0x1F80 & ~0x0400u);  // overflow unmasked by the caller
    Bound b(makeT1(), true);
    Vector3 points[] = {{2, 5, 5}, {11, 5, 5}, {5, 5, 5}};
    // Read after the block is built, so flags raised by the building do not count. The whole
    // register is compared, sticky flags included, so a lookup may not even leave an inexact flag
    // behind.
    u32 before = _mm_getcsr();
    for (const Vector3& p : points) {
        CellLocation at;
        b.query->findCell(at, &p.x);
        b.query->findCluster(&p.x);
        EXPECT_EQ(_mm_getcsr(), before);
    }
    // Put back so that later tests in the same process do not run with overflow unmasked.
    _mm_setcsr(saved);
}
