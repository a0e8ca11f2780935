// The shortest-path and near-point entry points: their outputs against the oracles, their
// list and region handling, and failures that leave nothing behind but the error.
#include "kavroClusterGraphWorld.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRegion.hpp"
#include "kavroRegionBlock.hpp"

#include <gtest/gtest.h>

#include <memory>

namespace Kavro::Test {
namespace {

using namespace Runtime;

// Each case runs the same start point against one gate setting and target. Success is judged by
// the set of clusters, the list's count, its end points and its length. Failure must leave the
// region empty, the count at 0 and the length at -1.
TEST(QueryShortestPath, RingReroutesAndFailsCleanly) {
    const TomeWorld world = makeRing();
    const Vector3 from = pointInCluster(world, 0, 0.2f), to = pointInCluster(world, 4, 0.6f), outside(-1, 1, 1);
    struct Case {
        const char* name;
        u32 gates;
        Vector3 to;
        i32 error;
        std::vector<u32> chain;
    } cases[] = {
        {"cheap route", 3, to, ERROR_OK, {0, 1, 2, 4}},
        {"gate 0 closed", 2, to, ERROR_OK, {0, 3, 4}},
        {"both closed", 0, to, ERROR_NO_PATH, {}},
        {"target outside", 3, outside, ERROR_OUTSIDE, {}},
    };
    for (const Case& c : cases) {
        QueryFixture f(world);
        Query& q = f.query();
        // Bit i opens gate i: 3 opens both, while 2 (binary 10) closes gate 0 and forces the route
        // through cluster 3.
        q.setGateBits(&c.gates);
        RegionBlock region(64);
        Vector3 points[8];
        PathList path(points, 8);
        // The arena top is compared after the query, so working memory must be given back when the
        // search fails as well as when it succeeds.
        const u8* top = q.getArenaTop();
        EXPECT_EQ(c.error, q.queryShortestPath(0, &path, region.get(), &from, &c.to)) << c.name;
        EXPECT_EQ(top, q.getArenaTop()) << c.name;
        EXPECT_EQ(std::set<u32>(c.chain.begin(), c.chain.end()), region.clusters(world.totalClusters())) << c.name;
        EXPECT_EQ(i32(c.chain.size()), path.getCount()) << c.name;
        // The oracle below needs a chain to add up, and a failed case has none.
        if (c.error != ERROR_OK) {
            EXPECT_EQ(-1.0f, path.getLength()) << c.name;
            continue;
        }
        // Oracle: the chain's points and the sum of its hop lengths.
        GraphOracle oracle{world, {c.gates}, {}};
        const std::vector<u32>& order = c.chain;
        f64 length = 0;
        // For {0, 1, 2, 4} the hops are 0-1 from the start point, 1-2 with neither point, and 2-4
        // to the target. A chain of two clusters would pass both points to one hop. Writing the
        // test as i + 1 < size keeps the unsigned arithmetic from wrapping on an empty chain.
        for (size_t i = 0; i + 1 < order.size(); ++i) {
            auto pa = i == 0 ? std::optional(GraphOracle::toOracle(from)) : std::nullopt;
            auto pb = i + 2 == order.size() ? std::optional(GraphOracle::toOracle(c.to)) : std::nullopt;
            // hop gives a squared distance, so the root has to be taken per hop before summing.
            length += std::sqrt(oracle.hop(order[i], pa, order[i + 1], pb));
        }
        EXPECT_NEAR(length, path.getLength(), 1e-4 * length) << c.name;
        EXPECT_EQ(from, points[0]) << c.name;
        EXPECT_EQ(c.to, points[path.getCount() - 1]) << c.name;
    }
}

// Either output may be left out, but leaving out both is ERROR_EMPTY, and so is a missing start
// point.
TEST(QueryShortestPath, OutputsItIsGiven) {
    const TomeWorld world = makeRing();
    const Vector3 from = pointInCluster(world, 0), to = pointInCluster(world, 4);
    QueryFixture f(world);
    Query& q = f.query();
    Vector3 points[8];
    PathList path(points, 8), noRoom(points, 0);
    EXPECT_EQ(ERROR_EMPTY, q.queryShortestPath(0, nullptr, nullptr, &from, &to));
    EXPECT_EQ(ERROR_EMPTY, q.queryShortestPath(0, &noRoom, nullptr, &from, &to)) << "a list without room is absent";
    EXPECT_EQ(ERROR_EMPTY, q.queryShortestPath(0, &path, nullptr, nullptr, &to));
    EXPECT_EQ(ERROR_OK, q.queryShortestPath(0, &path, nullptr, &from, &to));
    EXPECT_EQ(4, path.getCount());
    RegionBlock region(64);
    EXPECT_EQ(ERROR_OK, q.queryShortestPath(0, nullptr, region.get(), &from, &to));
    EXPECT_EQ((std::set<u32>{0, 1, 2, 4}), region.clusters(8));
    // A region block too small for the data's clusters cannot take the chain.
    RegionBlock small(4);
    // The path still holds 4 points from the successful call above, so the count of 0 shows that a
    // failing call clears the list even when it is the region that lacks room.
    EXPECT_EQ(ERROR_CAPACITY, q.queryShortestPath(0, &path, small.get(), &from, &to));
    EXPECT_EQ(0, path.getCount());
}

TEST(QueryClustersNearPoint, RadiusFloodOrFloodFillIntoTheRegion) {
    const TomeWorld world = makeHopSums();
    const Vector3 p(100, 100, 100);
    const GraphOracle oracle{world, {}, {}};
    struct Case {
        const char* name;
        u32 methods;
        f32 radius;
        std::set<u32> expected;
    } cases[] = {
        {"radius flood, r^2 = 5", METHOD_PVS, std::sqrt(5.0f), {0, 1, 2}},
        {"radius flood, r = -1 as 0", METHOD_PVS, -1.0f, {0}},
        {"flood fill, r = 1.5", 0, 1.5f, oracle.floodFill(0, p, 1.5)},
        {"flood fill, r = -1 as 0", 0, -1.0f, oracle.floodFill(0, p, 0.0)},
        {"flood fill, r = 0", 0, 0.0f, oracle.floodFill(0, p, 0.0)},
    };
    for (const Case& c : cases) {
        QueryFixture f(world);
        RegionBlock region(64);
        EXPECT_EQ(ERROR_OK, f.query().queryClustersNearPoint(c.methods, region.get(), &p, c.radius)) << c.name;
        EXPECT_EQ(c.expected, region.clusters(world.totalClusters())) << c.name;
        // The radius flood also leaves its sphere as the region's shape.
        ASSERT_EQ(c.methods & METHOD_PVS ? 1 : 0, region.get()->getShapeCount()) << c.name;
        // The shape is read only in the case where the assertion above has established that one
        // exists.
        if (c.methods & METHOD_PVS) {
            EXPECT_EQ(SHAPE_SPHERE, region.get()->getShape(0).type);
            EXPECT_EQ(c.radius < 0 ? 0.0f : c.radius, region.get()->getShape(0).getRadius()) << c.name;
        }
    }
    // Pins the oracle to a set worked out by hand, because the fill cases above would agree with a
    // wrong oracle if the query made the same mistake.
    EXPECT_EQ((std::set<u32>{0, 1, 2}), oracle.floodFill(0, p, 1.5)) << "the door to 3 lies 1.73 away";
}

// A missing region and a point outside the data are told apart by error code, and the point
// outside gives the same code for both methods.
TEST(QueryClustersNearPoint, Failures) {
    QueryFixture f(makeHopSums());
    Query& q = f.query();
    const Vector3 p(100, 100, 100), outside(-1, 0, 0);
    RegionBlock region(64), small(2);
    EXPECT_EQ(ERROR_EMPTY, q.queryClustersNearPoint(METHOD_PVS, nullptr, &p, 1.0f));
    EXPECT_EQ(ERROR_OUTSIDE, q.queryClustersNearPoint(METHOD_PVS, region.get(), &outside, 1.0f));
    EXPECT_EQ(ERROR_OUTSIDE, q.queryClustersNearPoint(0, region.get(), &outside, 1.0f));
    EXPECT_EQ(ERROR_CAPACITY, q.queryClustersNearPoint(0, small.get(), &p, 1.0f));
    // A star of 2,000 spokes overflows the heap.
    const TomeWorld star = makeStar(2000);
    QueryFixture s(star);
    // Sized from the world itself, so the capacity error below can come from the heap and not from
    // the region.
    RegionBlock big(star.totalClusters());
    const Vector3 centre(10, 100, 100);
    EXPECT_EQ(ERROR_CAPACITY, s.query().queryClustersNearPoint(METHOD_PVS, big.get(), &centre, 5.0f));
    EXPECT_EQ(ERROR_OK, s.query().queryClustersNearPoint(0, big.get(), &centre, 5.0f)) << "the fill has no heap";
    // The centre and its 2,000 spokes.
    EXPECT_EQ(2001u, big.clusters(star.totalClusters()).size());
}

} // namespace
} // namespace Kavro::Test
