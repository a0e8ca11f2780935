// The flood fill against a search over the world description: only portals that touch the
// sphere are crossed, gates and skip flags are obeyed, and seeded random graphs agree.
#include "kavroClusterGraphWorld.hpp"
#include "kavroFloodFill.hpp"
#include "kavroQueryFixture.hpp"

#include <gtest/gtest.h>

namespace Kavro::Test {
namespace {

using namespace Runtime;

struct FillResult {
    std::set<u32> clusters;
    i32 error;
};

// Builds, runs and destroys the fill between begin() and end(), then turns the bits into a set.
// The start cluster is not passed in: the fill has to find it from the point.
FillResult runFloodFill(Query& q, const Vector3& point, f32 radius) {
    const u32 n = q.getTotalClusters();
    std::vector<u32> bits(wordsForBits(n) + 1, 0);
    q.begin();
    {
        ArenaObject<FloodFill> fill(q, q, point, radius);
        EXPECT_TRUE(fill && fill->isReady());
        fill->run(bits.data());
    }
    const i32 error = q.end();
    std::set<u32> out;
    for (u32 c = 0; c < n; ++c)
        if (testBit(bits.data(), c))
            out.insert(c);
    return {out, error};
}

// 0 -> 1 through a door at (1000, 100, 100), 1 -> 2 at (5000, 100, 100), 0 -> 3 through
// gate 0; 3 -> 2 skipped.
TomeWorld makeDoors() {
    TomeWorld world = makeClusterLine(2);
    addClusterPortal(world, 0, 1, {1000, 100, 100});
    addClusterPortal(world, 1, 2, {5000, 100, 100});
    addGatePortal(world, 0, 3, 0);
    addClusterPortal(world, 3, 2, {200, 100, 100}).skip = true;
    return world;
}

// The doors lie 100 and 4,100 from the point along x, so a radius of 99 misses the first and 100
// takes it: touching counts. These distances are whole numbers that an f32 holds exactly, so the
// equality does not depend on rounding.
TEST(FloodFill, CrossesOnlyPortalsTheSphereTouches) {
    const Vector3 p(900, 100, 100);
    const u32 closed = 0, open = 1;
    struct Case {
        const char* name;
        f32 radius;
        const u32* gates;
        std::set<u32> expected;
    } cases[] = {
        {"too small for the first door", 99.0f, &closed, {0}},
        {"touching the first door exactly", 100.0f, &closed, {0, 1}},
        {"reaching the second door", 4100.0f, &closed, {0, 1, 2}},
        // A gate has no rectangle to test: open, it is crossed whatever the radius.
        {"an open gate", 0.0f, &open, {0, 3}},
        {"no gate bits: every gate open", 0.0f, nullptr, {0, 3}},
    };
    for (const Case& c : cases) {
        QueryFixture f(makeDoors());
        f.query().setGateBits(c.gates);
        FillResult r = runFloodFill(f.query(), p, c.radius);
        EXPECT_EQ(ERROR_OK, r.error) << c.name;
        EXPECT_EQ(c.expected, r.clusters) << c.name;
    }
    QueryFixture f(makeClusterLine(2));
    EXPECT_EQ((std::set<u32>{0}), runFloodFill(f.query(), p, 1e6f).clusters) << "no portals: the start only";
    // A point in no cluster is an error even with a sphere large enough to reach into the world,
    // because the fill needs a cluster to start from.
    EXPECT_EQ(ERROR_OUTSIDE, runFloodFill(f.query(), {-1, 0, 0}, 1e6f).error);
}

TEST(FloodFill, RandomGraphsMatchTheOracle) {
    u32 nonTrivial = 0;
    for (u32 seed = 1; seed <= 40; ++seed) {
        const TomeWorld world = makeRandomClusterGraph(6, 3, 4, seed + 100);
        std::mt19937 rng(seed);
        std::uniform_int_distribution<u32> cluster(0, u32(world.clusters.size()) - 1), gateBits(0, 15);
        std::uniform_real_distribution<f32> u(0.05f, 0.95f), yz(0.0f, kGraphSpan), radius(0.0f, 40000.0f);
        QueryFixture f(world);
        const u32 gates = gateBits(rng);
        f.query().setGateBits(&gates);
        GraphOracle oracle{world, {gates}, {}};
        for (u32 trial = 0; trial < 8; ++trial) {
            const u32 start = cluster(rng);
            const Vector3 point = pointInCluster(world, start, u(rng), yz(rng), yz(rng));
            const f32 r = radius(rng);
            FillResult got = runFloodFill(f.query(), point, r);
            EXPECT_EQ(ERROR_OK, got.error);
            // The oracle is told the start cluster, whereas the runtime locates it from the point,
            // so a wrong location would show up here as a different set.
            std::set<u32> expected = oracle.floodFill(start, point, r);
            EXPECT_EQ(expected, got.clusters) << "seed " << seed << " trial " << trial;
            nonTrivial += expected.size() > 1;
        }
    }
    // A fill that never left its start would agree with the oracle too easily. Of the 320 trials,
    // more than 100 must therefore reach a second cluster.
    EXPECT_GT(nonTrivial, 100u);
}

TEST(FloodFill, RefusedStackIsNotReady) {
    QueryFixture f(makeDoors());
    Query& q = f.query();
    // The room is rounded down and the object up to 16 bytes, so what remains after the block
    // below holds the fill object but not its stack.
    const u32 room = u32(q.getArenaEnd() - q.getArenaTop()) & ~15u, object = (sizeof(FloodFill) + 15) & ~15u;
    void* hog = q.allocate(room - object, false);
    {
        ArenaObject<FloodFill> fill(q, q, Vector3(900, 100, 100), 1.0f);
        ASSERT_TRUE(fill);
        EXPECT_FALSE(fill->isReady());
        std::vector<u32> bits{0};
        q.begin();
        // Run inside begin() and end() although the fill is not ready, since the query is what
        // carries the error out. The point lies in cluster 0, so a clear bit 0 afterwards shows
        // that not even the start was marked.
        fill->run(bits.data());
        EXPECT_EQ(ERROR_CAPACITY, q.end());
        EXPECT_EQ(0u, bits[0]);
    }
    // Released only after the inner scope has destroyed the fill, which was allocated later than
    // this block.
    q.release(hog);
}

} // namespace
} // namespace Kavro::Test
