// The point query with a radius: the PVS rows of the leaves that both lie in the sphere and
// belong to clusters the radius flood reaches, against the world's rows; the caller's
// region receives the rows' clusters; failures list every object.
#include "kavroClusterGraphWorld.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroRecordingRenderer.hpp"
#include "kavroRegion.hpp"
#include "kavroRegionBlock.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace Kavro::Test {
namespace {

using namespace Runtime;

// Also the capacity of the full-size result lists, so an answer holding every object still fits.
constexpr u32 kObjects = 40;
// Fewer groups than leaves: with 32 leaves, four share each row, so a query that walks several
// leaves meets the same row again and has to drop the repeats.
constexpr u32 kGroups = 8;

// A random cluster graph on 32 clusters whose leaves share 8 PVS groups (leaf i has group
// i % 8), each row a random set of objects and clusters.
TomeWorld makeRadiusWorld(u32 seed) {
    TomeWorld world = makeRandomClusterGraph(5, 2, 0, seed);
    std::mt19937 rng(seed);
    std::uniform_int_distribution<u32> percent(0, 99);
    // The ids start at 9000 while the rows and the expected results use the index o, so a query
    // that returned ids would fail the comparison.
    for (u32 o = 0; o < kObjects; ++o)
        world.objects.push_back({9000 + o, {f32(o), 1, 1}, {f32(o) + 1, 2, 2}});
    WorldTile& tile = world.tiles[0];
    // Both kinds of row are present: objects for the result list and clusters for the caller's
    // region.
    tile.pvsFlags = 3;
    for (u32 leaf = 0; leaf < tile.tree.leafCount(); ++leaf)
        tile.leafGroup.push_back(i32(leaf % kGroups));
    tile.rowObjects.resize(kGroups);
    tile.rowClusters.resize(kGroups);
    // Each object and cluster joins a row with a chance of 20 in 100, in ascending order and
    // without repeats. That is about 8 of the 40 objects per row, so rows differ and also overlap.
    for (u32 g = 0; g < kGroups; ++g) {
        for (u32 o = 0; o < kObjects; ++o)
            if (percent(rng) < 20)
                tile.rowObjects[g].push_back(o);
        for (u32 c = 0; c < world.clusters.size(); ++c)
            if (percent(rng) < 20)
                tile.rowClusters[g].push_back(c);
    }
    return world;
}

// Squared distance from the centre to the nearest point of the box, compared with the squared
// radius to avoid a root. A box that just touches the sphere counts. The radius must not be
// negative, since squaring would hide the sign.
bool sphereTouches(const WorldBox& b, const Vector3& centre, f64 radius) {
    f64 d2 = 0;
    for (u32 k = 0; k < 3; ++k) {
        // The gap along one axis, 0 when the centre lies between the faces. For a box from 10 to
        // 20, c = 7 gives 3, c = 23 gives 3 and c = 15 gives 0.
        const f64 c = centre[k], e = c < b.min[k] ? b.min[k] - c : c > b.max[k] ? c - b.max[k] : 0;
        d2 += e * e;
    }
    return d2 <= radius * radius;
}

// The expected sets are built from the world description: a leaf contributes its group's rows if
// the oracle's flood reaches it and its box touches the sphere. The query is then compared on
// objects, region clusters and drawn leaves.
TEST(QueryFromPointRadius, RowsOfTheFloodedLeavesInTheSphere) {
    // Counts trials with a non-empty answer, so that the test cannot pass on empty sets alone.
    u32 nonEmpty = 0;
    for (u32 seed = 1; seed <= 12; ++seed) {
        const TomeWorld world = makeRadiusWorld(seed);
        const WorldTile& tile = world.tiles[0];
        const std::vector<WorldBox> leaves = tile.tree.leafBoxes(world.bounds);
        const GraphOracle oracle{world, {}, {}};
        QueryFixture f(world);
        Query& q = f.query();
        std::mt19937 rng(seed);
        std::uniform_int_distribution<u32> cluster(0, u32(world.clusters.size()) - 1);
        std::uniform_real_distribution<f32> u(0.05f, 0.95f), yz(0, kGraphSpan), radius(1000, 30000);
        for (u32 trial = 0; trial < 6; ++trial) {
            const u32 start = cluster(rng);
            const Vector3 point = pointInCluster(world, start, u(rng), yz(rng), yz(rng));
            const f32 r = radius(rng);
            const std::set<u32> flooded = oracle.radiusFlood(start, point, r);
            std::set<u32> objects, clusters, walked;
            for (u32 leaf = 0; leaf < leaves.size(); ++leaf) {
                // The leaf index is used directly as a cluster index, which relies on leaf i
                // holding cluster i in these worlds.
                if (!flooded.count(leaf) || !sphereTouches(leaves[leaf], point, r))
                    continue;
                walked.insert(leaf);
                const u32 g = u32(tile.leafGroup[leaf]);
                objects.insert(tile.rowObjects[g].begin(), tile.rowObjects[g].end());
                clusters.insert(tile.rowClusters[g].begin(), tile.rowClusters[g].end());
            }
            // A new region per trial, so clusters set by an earlier trial cannot show up in this
            // one.
            RegionBlock region(64);
            q.setRegion(region.get());
            // Every other trial draws the leaves it walks.
            RecordingRenderer renderer;
            q.setDebugRenderer(&renderer, trial % 2 ? u32(Query::DEBUG_CELL_BOXES) : 0u);
            ObjectList list(kObjects);
            const u8* top = q.getArenaTop();
            // Methods is 0 here, yet the rows are still expected: with a radius, the row walk does
            // not depend on the METHOD_PVS bit.
            ASSERT_EQ(ERROR_OK, q.queryFromPoint(0, list.list(), nullptr, &point, r)) << seed << " " << trial;
            EXPECT_EQ(top, q.getArenaTop());
            std::vector<u32> got = list.values();
            EXPECT_EQ(objects, std::set<u32>(got.begin(), got.end())) << seed << " " << trial;
            // The set comparison above hides repeats; equal sizes rule them out.
            EXPECT_EQ(objects.size(), got.size()) << "no duplicates";
            std::set<u32> gotClusters;
            for (u32 c = 0; c < world.clusters.size(); ++c)
                if (region.get()->testCluster(c))
                    gotClusters.insert(c);
            // The region must hold the clusters named by the rows, which are not the same as the
            // clusters the flood passed through.
            EXPECT_EQ(clusters, gotClusters) << seed << " " << trial;
            // Turns a drawn box back into its leaf. The leaves are slabs of equal width along x,
            // so a first corner at three widths means leaf 3, and rounding absorbs the float
            // error.
            std::set<u32> drawn;
            for (const Drawing& d : renderer.drawings)
                if (d.kind == 'b')
                    drawn.insert(u32(std::lround(d.points[0].x / (kGraphSpan / f32(leaves.size())))));
            EXPECT_EQ(trial % 2 ? walked : std::set<u32>{}, drawn) << seed << " " << trial;
            nonEmpty += !objects.empty();
            // The region and the renderer belong to this trial while the query outlives it, so
            // both are detached before they go out of scope.
            q.setRegion(nullptr);
            q.setDebugRenderer(nullptr, 0);
        }
    }
    // Out of 12 seeds times 6 trials, 72 in all.
    EXPECT_GT(nonEmpty, 30u);
}

TEST(QueryFromPointRadius, FailuresListEveryObject) {
    const TomeWorld world = makeRadiusWorld(3);
    QueryFixture f(world);
    Query& q = f.query();
    const Vector3 outside(-5, 1, 1), inside = pointInCluster(world, 2);
    ObjectList list(kObjects), boxes(4);
    EXPECT_EQ(ERROR_UNSUPPORTED, q.queryFromPoint(0, list.list(), boxes.list(), &inside, 2.5f));
    EXPECT_EQ(ERROR_EMPTY, q.queryFromPoint(0, nullptr, nullptr, &inside, 2.5f));
    EXPECT_EQ(ERROR_OUTSIDE, q.queryFromPoint(0, list.list(), nullptr, &outside, 2.5f));
    EXPECT_EQ(kObjects, list.values().size()) << "outside: every object";
    // No room in the arena for the temporary region.
    const u32 room = u32(q.getArenaEnd() - q.getArenaTop()) & ~15u;
    // Takes all but 16 bytes of the rounded-down room, which leaves too little for the temporary
    // region.
    void* hog = q.allocate(room - 16, false);
    EXPECT_EQ(ERROR_CAPACITY, q.queryFromPoint(0, list.list(), nullptr, &inside, 2.5f));
    EXPECT_EQ(kObjects, list.values().size());
    // The memory has to go back before the next check, or its capacity error could come from the
    // arena instead of the short list.
    q.release(hog);
    // A list too short: the error says so.
    ObjectList shortList(1);
    // The large radius gathers rows with more than the one object the list can take.
    EXPECT_EQ(ERROR_CAPACITY, q.queryFromPoint(0, shortList.list(), nullptr, &inside, 30000.0f));
}

} // namespace
} // namespace Kavro::Test
