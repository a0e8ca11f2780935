/*
 * Checks that PVS queries give back the rows a world was built with, however those rows are
 * stored. makePvsWorld makes the rows and encoded() chooses their storage; a QueryFixture built
 * from the result supplies the Query, whose lists are compared with the rows of the plain world.
 * mergePvsRow is tested apart from this, on words written by hand. Failures differ by query: a
 * point query that fails still lists every object, so nothing visible is lost, while a cluster
 * number past the end leaves the list empty.
 */
#include "kavroPvsEncoder.hpp"
#include "kavroPvsPointQuery.hpp"
#include "kavroPvsRows.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;

constexpr u32 kObjects = 40;
// Both counts lie between 32 and 64, so each part of a row takes two words with the second partly
// filled: 8 bits for objects, 5 for clusters.
constexpr u32 kClusters = 37;

// One tile of four leaves (split x, then y) and 37 cells (the leaves hold cells 0 to 3, each
// cell its own cluster); three PVS rows over 40 objects and 37 clusters; leaf 2 has no group.
TomeWorld makePvsWorld(u32 seed) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {8, 8, 8}};
    WorldTile tile;
    tile.tree = WorldTree::grid({0, 1});
    // Only cells 0 to 3 are reached from a leaf; the others exist to bring the cluster count to
    // 37.
    tile.cells.resize(kClusters);
    tile.leafCell = {0, 1, 2, 3};
    for (u32 k = 0; k < kClusters; ++k)
        tile.clusterFirstCell.push_back(k);
    // Bit 0 gives the rows an object part and bit 1 a cluster part; with both set, the object
    // words come first.
    tile.pvsFlags = 3;
    tile.leafGroup = {0, 1, -1, 2};
    std::mt19937 random(seed);
    tile.rowObjects.resize(3);
    tile.rowClusters.resize(3);
    for (u32 r = 0; r < 3; ++r) {
        // The comparison works as an exclusive or. An object is normally listed on one draw in
        // three, but for objects 0 to 19 of row 2 the test is inverted, which lists about two in
        // three.
        for (u32 o = 0; o < kObjects; ++o)
            if ((random() % 3 == 0) != (r == 2 && o < 20)) // row 2: a long run, then noise
                tile.rowObjects[r].push_back(o);
        for (u32 c = 0; c < kClusters; ++c)
            if (random() % 2 == 0 && c != 5) // column 5 never set: the mask leaves it out
                tile.rowClusters[r].push_back(c);
    }
    world.tiles.push_back(tile);
    // The first value differs from the object's index on purpose: queries report indices 0 to 39,
    // not 2000 and up. The boxes are all alike, so differences between answers come from the rows.
    for (u32 o = 0; o < kObjects; ++o)
        world.objects.push_back({2000 + o, {1, 1, 1}, {2, 2, 2}});
    world.clusters.resize(kClusters);
    return world;
}

struct Encoding {
    const char* name;
    bool compressed;
    PvsEncoding encoding;
};

// Tests below pick entries by position (0, 2, 5 and 6), so add new encodings at the end or those
// tests will cover other ones.
const Encoding kEncodings[] = {
    {"plain", false, {}},
    {"k0 u1", true, {true, 0, 1, false}},
    {"k2 u3", true, {true, 2, 3, false}},
    {"k3 u1", true, {true, 3, 1, false}},
    {"k0 u3 mask", true, {true, 0, 3, true}},
    {"k2 u1 mask", true, {true, 2, 1, true}},
    {"k3 u3 mask", true, {true, 3, 3, true}},
};

// Works on its own copy of the world, so the caller's rows stay available as the expected answer.
TomeWorld encoded(TomeWorld world, const Encoding& e) {
    WorldTile& tile = world.tiles[0];
    tile.packed = e.compressed;
    if (e.compressed) {
        // Copied so that the stored function owns its encoding and doesn't depend on the reference
        // e after this call returns.
        const PvsEncoding encoding = e.encoding;
        tile.encodeRows = [encoding](const std::vector<std::vector<u32>>& rows, u32 rowWords) {
            return PvsEncoder::encode(rows, i32(rowWords), encoding);
        };
    }
    return world;
}

// A centre keeps the point off the planes between leaves, where the choice of leaf would be
// ambiguous.
Vector3 leafCentre(const TomeWorld& world, u32 leaf) {
    const WorldBox box = world.tiles[0].tree.leafBoxes(world.bounds)[leaf];
    return (box.min + box.max) * 0.5f;
}

std::vector<u32> everyObject() {
    std::vector<u32> all;
    for (u32 o = 0; o < kObjects; ++o)
        all.push_back(o);
    return all;
}

TEST(PvsPointQuery, EveryEncodingGivesTheWorldsRows) {
    for (u32 seed : {1u, 2u, 3u}) {
        const TomeWorld world = makePvsWorld(seed);
        for (const Encoding& e : kEncodings) {
            QueryFixture fixture(encoded(world, e));
            for (u32 leaf = 0; leaf < 4; ++leaf) {
                const Vector3 p = leafCentre(world, leaf);
                ObjectList objects(kObjects);
                const i32 group = world.tiles[0].leafGroup[leaf];
                const i32 result = fixture.query().queryPoint(METHOD_PVS, objects.list(), nullptr, &p);
                if (group < 0) {
                    EXPECT_EQ(ERROR_NO_PVS_GROUP, result) << e.name;
                    // Having no group is an error, yet the list is complete: the caller can go on
                    // with it and merely loses the culling.
                    EXPECT_EQ(everyObject(), objects.values()) << e.name;
                } else {
                    EXPECT_EQ(ERROR_OK, result) << e.name << " leaf " << leaf;
                    // Compared as vectors, so the objects must also come in ascending order.
                    EXPECT_EQ(world.tiles[0].rowObjects[u32(group)], objects.values()) << e.name << " leaf " << leaf;
                }
                EXPECT_EQ(fixture.arenaTop(), fixture.arenaMark()) << "the arena is given back";
            }
        }
    }
}

TEST(PvsPointQuery, ClusterBitsAndFlags) {
    const TomeWorld world = makePvsWorld(7);
    for (const Encoding& e : {kEncodings[0], kEncodings[5]}) {
        QueryFixture fixture(encoded(world, e));
        Query& q = fixture.query();
        // Leaf 2 is left out because its group is -1, which can't index the rows below.
        for (u32 leaf : {0u, 1u, 3u}) {
            const i32 group = world.tiles[0].leafGroup[leaf];
            u32 clusters[2] = {0, 0};
            u32 objectBits[2] = {1u << 1, 0}; // object 1 counts as done
            ObjectList objects(kObjects);
            q.begin();
            // Run directly between begin and end rather than through queryPoint, so that the test
            // can hand in raw bit arrays and see them afterwards.
            PvsPointQuery pvs(q, leafCentre(world, leaf), nullptr);
            EXPECT_EQ(ERROR_OK, pvs.execute(objects.list(), objectBits, clusters));
            q.end();
            std::vector<u32> expected;
            for (u32 o : world.tiles[0].rowObjects[u32(group)])
                if (o != 1)
                    expected.push_back(o);
            EXPECT_EQ(expected, objects.values()) << "an object already set is not listed again";
            u32 want[2] = {0, 0};
            // Word and bit of a cluster: 36 gives word 36 >> 5 = 1 and bit 36 & 31 = 4, so 0x10.
            for (u32 c : world.tiles[0].rowClusters[u32(group)])
                want[c >> 5] |= 1u << (c & 31);
            EXPECT_EQ(want[0], clusters[0]);
            EXPECT_EQ(want[1], clusters[1]);
        }
    }
}

TEST(PvsRows, MergeFollowsTheTileFlags) {
    // Row of 2 object words (40 objects) and 2 cluster words (37 clusters).
    const u32 row[4] = {0x5u, 0x80u, 0x3u, 0x10u};
    struct Case {
        u32 flags;
        std::vector<u32> objects;
        u32 clusters[2];
    };
    const Case cases[] = {
        {3, {0, 2, 39}, {0x3u, 0x10u}},
        {1, {0, 2, 39}, {0xFFFFFFFFu, 0xFFFFFFFFu}}, // no cluster part: all ones, past c too
        {2, everyObject(), {0x5u, 0x80u}},          // no object part: clusters from word 0
    };
    for (const Case& c : cases) {
        std::vector<u32> storage(kObjects);
        IndexList list(storage.data(), kObjects);
        list.testPresent();
        u32 clusters[2] = {0, 0};
        EXPECT_TRUE(mergePvsRow(&list, nullptr, clusters, row, kObjects, kClusters, c.flags));
        EXPECT_EQ(c.objects, std::vector<u32>(storage.begin(), storage.begin() + list.getSize())) << c.flags;
        EXPECT_EQ(c.clusters[0], clusters[0]) << c.flags;
        EXPECT_EQ(c.clusters[1], clusters[1]) << c.flags;
    }
    // A list too short keeps what fits and reports it.
    u32 two[2];
    IndexList shortList(two, 2);
    shortList.testPresent();
    // The row holds objects 0, 2 and 39; the first two fit and 39 is dropped, hence the false
    // result.
    EXPECT_FALSE(mergePvsRow(&shortList, nullptr, nullptr, row, kObjects, kClusters, 1));
    EXPECT_EQ(2, shortList.getSize());
    EXPECT_EQ(2u, two[1]);
}

TEST(PvsPointQuery, FailuresListEveryObject) {
    const TomeWorld base = makePvsWorld(4);
    struct Case {
        const char* what;
        TomeWorld world;
        Vector3 point;
        i32 expected;
    };
    TomeWorld noMap = base;
    noMap.tiles[0].leafGroup.clear();
    TomeWorld missing = base;
    missing.tiles[0].present = false;
    std::vector<Case> cases = {
        {"outside", base, {9, 1, 1}, ERROR_OUTSIDE},
        {"tile missing", missing, {1, 1, 1}, ERROR_TILE_MISSING},
        {"no group map", noMap, {1, 1, 1}, ERROR_UNSUPPORTED},
        {"leaf without a group", base, leafCentre(base, 2), ERROR_NO_PVS_GROUP},
    };
    // A compressed block cut short: D and the data one word shorter.
    TomeWorld truncated = encoded(base, kEncodings[2]);
    const PvsEncoding enc = kEncodings[2].encoding;
    truncated.tiles[0].encodeRows = [enc](const std::vector<std::vector<u32>>& rows, u32 rowWords) {
        std::vector<u32> words = PvsEncoder::encode(rows, i32(rowWords), enc);
        // The count in the header and the array shrink together, so they still agree with each
        // other. The query uses leaf 3, whose group 2 is the last row, and is expected to run out
        // of data there.
        words[1] -= 1;
        words.pop_back();
        return words;
    };
    cases.push_back({"truncated block", truncated, leafCentre(base, 3), ERROR_PVS_DATA_END});
    for (Case& c : cases) {
        QueryFixture fixture(c.world);
        ObjectList objects(kObjects);
        EXPECT_EQ(c.expected, fixture.query().queryPoint(METHOD_PVS, objects.list(), nullptr, &c.point)) << c.what;
        EXPECT_EQ(everyObject(), objects.values()) << c.what;
        EXPECT_EQ(fixture.arenaTop(), fixture.arenaMark()) << c.what;
    }
}

} // namespace
} // namespace Kavro::Test

namespace Kavro::Test {
namespace {

// Four leaves holding cells 0 to 3; cluster 0 is cells 0 and 1 (one PVS group), cluster 1 is
// cells 2 and 3 (groups 1 and 2, sharing object 1 with group 0).
TEST(PvsClusterQuery, UnionOfTheClustersRowsEachObjectOnce) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {8, 8, 8}};
    WorldTile tile;
    tile.tree = WorldTree::grid({0, 1});
    tile.cells.resize(4);
    tile.clusterFirstCell = {0, 2};
    tile.pvsFlags = 1;
    // Leaves 0 and 1 share row 0, so cluster 0 must not list its objects twice. Cluster 1 joins
    // {1, 2} and {1, 3} into {1, 2, 3}.
    tile.leafGroup = {0, 0, 1, 2};
    tile.rowObjects = {{0, 1}, {1, 2}, {1, 3}};
    world.tiles.push_back(tile);
    for (u32 o = 0; o < 4; ++o)
        world.objects.push_back({o, {1, 1, 1}, {2, 2, 2}});
    world.clusters.resize(2);
    for (const Encoding& e : {kEncodings[0], kEncodings[2], kEncodings[6]}) {
        QueryFixture fixture(encoded(world, e));
        Query& q = fixture.query();
        struct Case {
            u32 cluster;
            i32 result;
            std::set<u32> objects;
        };
        for (const Case& c : {Case{0, ERROR_OK, {0, 1}}, Case{1, ERROR_OK, {1, 2, 3}}, Case{2, ERROR_OUTSIDE, {}}}) {
            ObjectList objects(4);
            EXPECT_EQ(c.result, q.queryClusterPvs(METHOD_PVS, objects.list(), nullptr, c.cluster)) << e.name;
            const std::vector<u32> got = objects.values();
            EXPECT_EQ(c.objects, std::set<u32>(got.begin(), got.end())) << e.name << " cluster " << c.cluster;
            // The set above hides repeats, so the size is what catches object 1 being listed from
            // both rows of cluster 1.
            EXPECT_EQ(c.objects.size(), got.size()) << "each object once";
            EXPECT_EQ(fixture.arenaTop(), fixture.arenaMark());
        }
        ObjectList objects(4), clusters(4);
        // Cluster 0 succeeded above, so these two errors come from the lists passed in, not from
        // the cluster number.
        EXPECT_EQ(ERROR_UNSUPPORTED, q.queryClusterPvs(METHOD_PVS, objects.list(), clusters.list(), 0));
        EXPECT_EQ(ERROR_EMPTY, q.queryClusterPvs(METHOD_PVS, nullptr, nullptr, 0));
    }
}

} // namespace
} // namespace Kavro::Test
