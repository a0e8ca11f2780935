// The radius flood and the path query against Dijkstra over the world description: hand
// fixtures for the rules (hop sums, zero hops, gates, skip flags, the heap bound, outputs
// left alone on failure) and seeded random graphs with and without a distance callback.
#include "kavroClusterGraphWorld.hpp"
#include "kavroDistanceCallback.hpp"
#include "kavroPathQuery.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroRadiusFlood.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

namespace Kavro::Test {
namespace {

using namespace Runtime;

// Prefilled into result words by the tests where a search must write nothing. Because the pattern
// is not zero, a search that merely cleared its output would be caught as well as one that set a
// bit.
constexpr u32 kSentinel = 0xA5A5A5A5u;

// Reads exactly n bits, so the vector must hold at least wordsForBits(n) words. Bits past the last
// cluster are not looked at.
std::set<u32> setOf(const std::vector<u32>& bits, u32 n) {
    std::set<u32> out;
    for (u32 c = 0; c < n; ++c)
        if (testBit(bits.data(), c))
            out.insert(c);
    return out;
}

// The result bits of a radius flood and the query's error.
struct FloodResult {
    std::set<u32> clusters;
    i32 error;
};

FloodResult runRadiusFlood(Query& q, const Vector3& point, f32 radius) {
    // The spare word keeps the buffer from ever being empty, and the zero fill matters because
    // each set bit found afterwards counts as a cluster the flood reached.
    std::vector<u32> bits(wordsForBits(q.getTotalClusters()) + 1, 0);
    q.begin();
    {
        ArenaObject<RadiusFlood> flood(q, q, point, radius);
        EXPECT_TRUE(flood && flood->isReady());
        flood->run(bits.data());
    }
    // The error comes from the query, not from the flood. The inner scope has already destroyed
    // the flood here, so nothing of it is left in the arena when the query ends.
    const i32 error = q.end();
    return {setOf(bits, q.getTotalClusters()), error};
}

struct PathResult {
    std::vector<Vector3> points;
    f32 length;
    std::set<u32> clusters;
    i32 error;
};

// Runs one path query and copies out all it produced. The capacity bounds the point list alone;
// the bit buffer is sized for the whole world, so a short list cannot cost any cluster bits.
PathResult runPath(Query& q, const Vector3& from, const Vector3& to, i32 capacity = 64) {
    std::vector<Vector3> storage(capacity);
    PathList path(storage.data(), capacity);
    path.testPresent();
    std::vector<u32> bits(wordsForBits(q.getTotalClusters()) + 1, 0);
    // Taken before begin() and compared after end(), so memory that the search object, its working
    // storage or the query itself failed to give back would show as a moved top.
    const u8* top = q.getArenaTop();
    q.begin();
    {
        ArenaObject<PathQuery> search(q, q, from, to);
        EXPECT_TRUE(search && search->isReady());
        search->run(&path, bits.data());
    }
    const i32 error = q.end();
    EXPECT_EQ(top, q.getArenaTop()) << "the arena comes back";
    return {std::vector<Vector3>(storage.begin(), storage.begin() + path.getCount()), path.getLength(),
            setOf(bits, q.getTotalClusters()), error};
}

// Keys are sums of squared hops, held against the squared radius. Cluster 1 lies at 3, cluster 2
// at 4, and cluster 3 is reached through cluster 1 at 3 + 3 = 6. So 6.5 takes cluster 3, while
// squaring the summed lengths would give 12 and leave it out. Closing the gate loses 1 and with it
// 3; skipping the portal to 2 loses only 2.
TEST(RadiusFlood, SettlesByTheSumOfSquaredHops) {
    const Vector3 p(100, 100, 100);
    const u32 closed = 0, open = 1;
    struct Case {
        const char* name;
        TomeWorld world;
        f32 radius;
        const u32* gates;
        std::set<u32> expected;
    } cases[] = {
        {"3 and 4 within 5, 3 + 3 not", makeHopSums(), std::sqrt(5.0f), nullptr, {0, 1, 2}},
        {"3 + 3 within 6.5", makeHopSums(), std::sqrt(6.5f), nullptr, {0, 1, 2, 3}},
        {"only 3 within 3.5", makeHopSums(), std::sqrt(3.5f), nullptr, {0, 1}},
        {"a closed gate blocks", makeHopSums(true), 100.0f, &closed, {0, 2}},
        // A gate has no rectangle: the start's hop through it still leaves from the point.
        {"an open gate passes", makeHopSums(true), 100.0f, &open, {0, 1, 2, 3}},
        {"the skip flag blocks", makeHopSums(false, true), 100.0f, nullptr, {0, 1, 3}},
        {"a cluster without portals", makeClusterLine(2), 100.0f, nullptr, {0}},
    };
    for (Case& c : cases) {
        QueryFixture f(c.world);
        f.query().setGateBits(c.gates);
        FloodResult r = runRadiusFlood(f.query(), p, c.radius);
        EXPECT_EQ(ERROR_OK, r.error) << c.name;
        EXPECT_EQ(c.expected, r.clusters) << c.name;
    }
}

// Shows that the limit is inclusive, since a key of 0 passes a radius of 0, and that a hop ends at
// the next cluster's centre, not at the portal. The portal from 0 to 2 lies on the point just like
// the one from 0 to 1, but the centre of 2 comes from its own portal at x = 101, so that hop costs
// 1 and cluster 2 stays out.
TEST(RadiusFlood, RadiusZeroTakesOnlyZeroLengthHops) {
    TomeWorld world = makeClusterLine(2);
    const Vector3 p(100, 100, 100);
    addClusterPortal(world, 0, 1, p);
    addClusterPortal(world, 0, 2, p);
    addClusterPortal(world, 1, 3, p);             // cluster 1's centre is p
    addClusterPortal(world, 2, 0, {101, 100, 100});  // cluster 2's is one away
    addClusterPortal(world, 3, 1, p);
    QueryFixture f(world);
    FloodResult r = runRadiusFlood(f.query(), p, 0.0f);
    EXPECT_EQ(ERROR_OK, r.error);
    EXPECT_EQ((std::set<u32>{0, 1, 3}), r.clusters);
}

TEST(RadiusFlood, PointOutsideWritesNothing) {
    QueryFixture f(makeHopSums());
    std::vector<u32> bits{kSentinel, kSentinel};
    Query& q = f.query();
    q.begin();
    {
        ArenaObject<RadiusFlood> flood(q, q, Vector3(-5, 100, 100), 10.0f);
        flood->run(bits.data());
    }
    EXPECT_EQ(ERROR_OUTSIDE, q.end());
    EXPECT_EQ((std::vector<u32>{kSentinel, kSentinel}), bits);
}

// The start is taken off the heap before its neighbours go on, so the number of spokes is the
// number of entries held at once. With 1,999 spokes the flood settles them all, 2,000 clusters
// with the hub; one more spoke is refused while the hub is being expanded, so only the hub's bit
// is set.
TEST(RadiusFlood, TheTwoThousandthHeapEntryFails) {
    for (u32 spokes : {1999u, 2000u}) {
        QueryFixture f(makeStar(spokes));
        FloodResult r = runRadiusFlood(f.query(), {10, 100, 100}, 10.0f);
        if (spokes == 1999) {
            EXPECT_EQ(ERROR_OK, r.error);
            EXPECT_EQ(2000u, r.clusters.size());
        } else {
            EXPECT_EQ(ERROR_CAPACITY, r.error) << "2,000 entries would fit, but the bound is an error";
            EXPECT_EQ((std::set<u32>{0}), r.clusters) << "only what was settled";
        }
    }
}

// A PathResult against the oracle's chain: points [from, centres..., to], the chain's bits,
// and the sum of the hop lengths.
void expectOraclePath(const GraphOracle& oracle, const PathResult& r, u32 from, const Vector3& fromPoint, u32 to,
                      const Vector3& toPoint, const std::string& name) {
    // Both end points are handed to Dijkstra because the first hop leaves from the real point and
    // the last one arrives at the real point; only the clusters between them are represented by
    // their centres.
    auto s = oracle.dijkstra(from, GraphOracle::toOracle(fromPoint), to, GraphOracle::toOracle(toPoint));
    std::vector<u32> chain;
    // Walks the predecessors back from the goal and inserts at the front, which leaves the chain
    // in travel order. The start has no predecessor to follow, so the walk ends there by switching
    // to the ~0u marker. The goal must have been reached, or the walk would not arrive at the
    // start.
    for (u32 c = to; c != ~0u; c = c == from ? ~0u : s.previous[c])
        chain.insert(chain.begin(), c);
    // The walk above yields a single entry here, yet a path inside one cluster has two points and
    // one hop. Naming the cluster twice lets the loop below treat it like any other chain; the set
    // comparison at the end folds the two into one.
    if (from == to)
        chain = {from, to};
    // Fatal on purpose, as the loop below indexes the points by chain position. It leaves only
    // this helper; the calling test goes on.
    ASSERT_EQ(chain.size(), r.points.size()) << name;
    f64 length = 0;
    for (size_t i = 0; i < chain.size(); ++i) {
        OraclePoint expected = i == 0 ? GraphOracle::toOracle(fromPoint)
                               : i + 1 == chain.size() ? GraphOracle::toOracle(toPoint)
                                                       : *oracle.centre(chain[i]);
        for (u32 k = 0; k < 3; ++k)
            EXPECT_NEAR(expected.v[k], r.points[i][k], 1e-6 * (1 + std::abs(expected.v[k]))) << name << " point " << i;
        if (i > 0) {
            // In a chain of two entries the single hop is both first and last, so it is measured
            // from point to point with no centre involved.
            const bool first = i == 1, last = i + 1 == chain.size();
            // hop() gives the cost the search adds up, a squared length, while the reported length
            // adds the roots. Two hops costing 9 and 16 have a key of 25 but a length of 3 + 4 =
            // 7, so the length cannot be derived from the goal's key.
            length += std::sqrt(oracle.hop(chain[i - 1], first ? std::optional(GraphOracle::toOracle(fromPoint)) : std::nullopt,
                                           chain[i], last ? std::optional(GraphOracle::toOracle(toPoint)) : std::nullopt));
        }
    }
    EXPECT_NEAR(length, r.length, 1e-4 * std::max(1.0, length)) << name;
    EXPECT_EQ(std::set<u32>(chain.begin(), chain.end()), r.clusters) << name;
}

// Makes each hop cost 1, so the cheapest path is the one with the fewest hops. As the root of 1 is
// 1, the key and the reported length are then both the number of hops.
class ConstantDistance : public DistanceCallback {
public:
    f32 distance(u32, const f32*, u32, const f32*) override { return 1.0f; }
};

// Its value replaces the squared distance as the hop's cost, so the reported length adds the roots
// of these sums. It must stay the same formula as manhattan() below, which the oracle uses in f64.
class ManhattanDistance : public DistanceCallback {
public:
    f32 distance(u32, const f32* a, u32, const f32* b) override {
        return std::abs(a[0] - b[0]) + std::abs(a[1] - b[1]) + std::abs(a[2] - b[2]);
    }
};

f64 manhattan(u32, const OraclePoint& a, u32, const OraclePoint& b) {
    return std::abs(a.v[0] - b.v[0]) + std::abs(a.v[1] - b.v[1]) + std::abs(a.v[2] - b.v[2]);
}

// Bit g of the gate word opens gate g: 3 opens both, 2 closes gate 0 and with it the route over 1
// and 2. The constant callback turns the choice round without touching a gate, as 0, 3, 4 takes
// two hops and 0, 1, 2, 4 takes three.
TEST(PathQuery, RingFollowsTheOracleAndReroutes) {
    const TomeWorld world = makeRing();
    const Vector3 from = pointInCluster(world, 0, 0.1f), to = pointInCluster(world, 4, 0.3f);
    ConstantDistance constant;
    struct Case {
        const char* name;
        u32 gates;
        DistanceCallback* callback;
        std::vector<u32> chain;
    } cases[] = {
        {"both open: the cheap route", 3, nullptr, {0, 1, 2, 4}},
        {"gate 0 closed: the dear route", 2, nullptr, {0, 3, 4}},
        {"counting hops: the short route", 3, &constant, {0, 3, 4}},
    };
    for (const Case& c : cases) {
        QueryFixture f(world);
        f.query().setGateBits(&c.gates);
        f.query().setDistanceCallback(c.callback);
        PathResult r = runPath(f.query(), from, to);
        EXPECT_EQ(ERROR_OK, r.error) << c.name;
        EXPECT_EQ(std::set<u32>(c.chain.begin(), c.chain.end()), r.clusters) << c.name;
        // The oracle must get the same gates and the same cost function as the query, otherwise
        // the two would rightly choose different routes.
        GraphOracle oracle{world, {c.gates}, {}};
        if (c.callback)
            oracle.callback = [](u32, const OraclePoint&, u32, const OraclePoint&) { return 1.0; };
        expectOraclePath(oracle, r, 0, from, 4, to, c.name);
    }
}

TEST(PathQuery, FailuresLeaveTheOutputs) {
    const TomeWorld world = makeRing();
    const Vector3 from = pointInCluster(world, 0), to = pointInCluster(world, 4), outside(-1, 5, 5);
    struct Case {
        const char* name;
        Vector3 from, to;
        u32 gates;
        bool fillArena;
        i32 error;
    } cases[] = {
        {"both routes closed", from, to, 0, false, ERROR_NO_PATH},
        {"from outside", outside, to, 3, false, ERROR_OUTSIDE},
        {"to outside", from, outside, 3, false, ERROR_OUTSIDE},
        // A cluster of the line with no portals at all is a dead end.
        {"to a cluster without portals", from, pointInCluster(world, 6), 3, false, ERROR_NO_PATH},
        {"no arena for the search", from, to, 3, true, ERROR_CAPACITY},
    };
    for (const Case& c : cases) {
        QueryFixture f(world);
        Query& q = f.query();
        q.setGateBits(&c.gates);
        Vector3 storage[8];
        PathList path(storage, 8);
        path.testPresent();
        std::vector<u32> bits{kSentinel};
        // Room for the search object and nothing more.
        const u32 room = u32(q.getArenaEnd() - q.getArenaTop()) & ~15u, object = (sizeof(PathQuery) + 15) & ~15u;
        // Leaves exactly one search object's worth of arena, both sizes being rounded to 16 bytes:
        // the room down, 1,000 to 992, and the object up, 100 to 112. The object can then be
        // created, but its working storage is refused.
        void* hog = c.fillArena ? q.allocate(room - object, false) : nullptr;
        q.begin();
        {
            ArenaObject<PathQuery> search(q, q, c.from, c.to);
            ASSERT_TRUE(search) << c.name;
            EXPECT_EQ(!c.fillArena, search->isReady()) << c.name;
            // Called even when the search is not ready: run() itself has to report the failure
            // through the query and leave both outputs alone.
            search->run(&path, bits.data());
        }
        EXPECT_EQ(c.error, q.end()) << c.name;
        EXPECT_EQ(0, path.getCount()) << c.name;
        // A length of -1 cannot be mistaken for a real path, not even for one of length zero
        // between two equal points.
        EXPECT_EQ(-1.0f, path.getLength()) << c.name;
        EXPECT_EQ(kSentinel, bits[0]) << c.name;
        q.release(hog);
    }
}

TEST(PathQuery, OneClusterGivesTheTwoPoints) {
    const TomeWorld world = makeRing();
    QueryFixture f(world);
    const Vector3 a = pointInCluster(world, 2, 0.2f, 10, 20), b = pointInCluster(world, 2, 0.7f, 30, 40);
    PathResult r = runPath(f.query(), a, b);
    EXPECT_EQ(ERROR_OK, r.error);
    EXPECT_EQ((std::vector<Vector3>{a, b}), r.points);
    EXPECT_FLOAT_EQ((a - b).length(), r.length);
    EXPECT_EQ((std::set<u32>{2}), r.clusters);
}

// A list that is too short is an error, yet the result stays usable: the points kept are the first
// ones, and length and clusters describe the whole path. With a capacity of 3 the four-point path
// loses its destination, so the last stored point is only a centre.
TEST(PathQuery, ShortListKeepsTheFirstPointsAndSaysSo) {
    const TomeWorld world = makeRing();
    const Vector3 from = pointInCluster(world, 0), to = pointInCluster(world, 4);
    QueryFixture full(world);
    PathResult whole = runPath(full.query(), from, to);
    ASSERT_EQ(4u, whole.points.size());
    for (i32 capacity : {1, 2, 3}) {
        QueryFixture f(world);
        PathResult r = runPath(f.query(), from, to, capacity);
        EXPECT_EQ(ERROR_CAPACITY, r.error) << capacity;
        EXPECT_EQ(std::vector<Vector3>(whole.points.begin(), whole.points.begin() + capacity), r.points) << capacity;
        EXPECT_EQ(whole.length, r.length) << "the length is the whole path's";
        EXPECT_EQ(whole.clusters, r.clusters);
    }
    QueryFixture f(world);
    const Vector3 inTwo = pointInCluster(world, 2, 0.2f);
    EXPECT_EQ(ERROR_CAPACITY, runPath(f.query(), inTwo, inTwo, 1).error) << "one cluster needs two points";
}

// A cluster whose portals are all gates has no centre: hops through it cost +infinity, so
// the route around it wins even when it is much longer, and a route through it alone has an
// infinite length rather than a length that is not a number.
TEST(PathQuery, ClusterOfGatesOnlyIsInfinitelyFar) {
    TomeWorld world = makeClusterLine(2);
    addClusterPortal(world, 0, 1, {10, 10, 10});
    addGatePortal(world, 1, 2, 0);  // cluster 1: gates only
    addClusterPortal(world, 0, 3, {60000, 60000, 60000});
    addClusterPortal(world, 3, 2, {60000, 60000, 60000});
    // Gives cluster 2 a centre. The path query ends at the real point and could do without one,
    // but the flood below measures its hop to 2 up to the centre and would otherwise find it
    // infinitely far.
    addClusterPortal(world, 2, 0, {30000, 10, 10});
    const Vector3 from = pointInCluster(world, 0), to = pointInCluster(world, 2);
    {
        QueryFixture f(world);
        PathResult r = runPath(f.query(), from, to);
        EXPECT_EQ(ERROR_OK, r.error);
        EXPECT_EQ((std::set<u32>{0, 3, 2}), r.clusters);
        EXPECT_TRUE(std::isfinite(r.length));
        // A radius flood never counts it as near.
        FloodResult flood = runRadiusFlood(f.query(), from, 1e18f);
        // The square of 1e18 is 1e36, still finite in an f32, so an infinite key stays outside. A
        // radius whose square overflowed would be infinite too and could no longer tell cluster 1
        // apart.
        EXPECT_EQ((std::set<u32>{0, 2, 3}), flood.clusters);
    }
    world.clusters[3].portals.clear();
    QueryFixture f(world);
    PathResult r = runPath(f.query(), from, to);
    EXPECT_EQ(ERROR_OK, r.error);
    EXPECT_EQ((std::set<u32>{0, 1, 2}), r.clusters);
    // Fails for a value that is not a number too, since that equals nothing. The query still
    // returns ERROR_OK: a goal reached at infinite cost has a path, unlike one that was never
    // reached.
    EXPECT_EQ(std::numeric_limits<f32>::infinity(), r.length);
}

TEST(DistanceSearches, RandomGraphsMatchDijkstra) {
    ConstantDistance constant;
    ManhattanDistance manhattanCallback;
    u32 compared = 0, ties = 0;
    for (u32 seed = 1; seed <= 24; ++seed) {
        const TomeWorld world = makeRandomClusterGraph(6, 3, 4, seed);
        const u32 n = u32(world.clusters.size());
        std::mt19937 rng(seed * 77);
        std::uniform_int_distribution<u32> cluster(0, n - 1), gateBits(0, 15);
        std::uniform_real_distribution<f32> u(0.05f, 0.95f), yz(0.0f, kGraphSpan);
        QueryFixture f(world);
        Query& q = f.query();
        const u32 gates = gateBits(rng);
        q.setGateBits(&gates);
        for (u32 mode = 0; mode < 3; ++mode) {
            GraphOracle oracle{world, {gates}, {}};
            // The cast gives both arms of the inner choice one type; pointers to two unrelated
            // derived classes have no common type by themselves.
            q.setDistanceCallback(mode == 0 ? nullptr : mode == 1 ? static_cast<DistanceCallback*>(&constant)
                                                                  : &manhattanCallback);
            if (mode == 1)
                oracle.callback = [](u32, const OraclePoint&, u32, const OraclePoint&) { return 1.0; };
            if (mode == 2)
                oracle.callback = manhattan;
            for (u32 trial = 0; trial < 6; ++trial) {
                const u32 a = cluster(rng), b = cluster(rng);
                const Vector3 from = pointInCluster(world, a, u(rng), yz(rng), yz(rng));
                const Vector3 to = pointInCluster(world, b, u(rng), yz(rng), yz(rng));
                const std::string name = "seed " + std::to_string(seed) + " mode " + std::to_string(mode) + " " +
                                         std::to_string(a) + " -> " + std::to_string(b);
                // Radius floods at radii between two distinct keys.
                auto s = oracle.dijkstra(a, GraphOracle::toOracle(from));
                std::vector<f64> keys;
                for (f64 k : s.key)
                    if (std::isfinite(k))
                        keys.push_back(k);
                std::sort(keys.begin(), keys.end());
                // Samples a few gaps rather than all: with 10 keys the step is 3 and the gaps
                // after keys 0, 3 and 6 are tried.
                for (size_t i = 0; i + 1 < keys.size(); i += 1 + keys.size() / 4) {
                    // Equal or nearly equal keys leave no room for a radius between them; f32
                    // rounding in the flood could put a cluster on either side.
                    if (keys[i + 1] - keys[i] < 1e-3 * keys[i + 1])
                        continue;
                    // Keys are squared lengths, so the midpoint is taken before the root: keys 9
                    // and 16 give the root of 12.5, about 3.54.
                    const f64 radius = std::sqrt((keys[i] + keys[i + 1]) / 2);
                    FloodResult r = runRadiusFlood(q, from, f32(radius));
                    EXPECT_EQ(ERROR_OK, r.error) << name;
                    EXPECT_EQ(oracle.radiusFlood(a, from, radius), r.clusters) << name << " radius " << radius;
                }
                // The path.
                auto p = oracle.dijkstra(a, GraphOracle::toOracle(from), b, GraphOracle::toOracle(to));
                PathResult r = runPath(q, from, to);
                if (!std::isfinite(p.key[b])) {
                    EXPECT_EQ(ERROR_NO_PATH, r.error) << name;
                    continue;
                }
                ASSERT_EQ(ERROR_OK, r.error) << name;
                if (mode == 1) {
                    // Counting hops ties often: the number of hops is what must match.
                    EXPECT_EQ(a == b ? 1.0f : f32(p.key[b]), r.length) << name;
                    // A path of n hops has n + 1 points. Within one cluster the query still makes
                    // one hop from point to point, hence two points and a length of 1.
                    EXPECT_EQ(a == b ? 2u : size_t(p.key[b]) + 1, r.points.size()) << name;
                    continue;
                }
                // When two routes cost nearly the same, f32 and f64 sums may prefer different ones
                // and both are right, so the chains are not compared. Within one cluster there is
                // no choice of route and the check is not needed.
                if (a != b && oracle.chainHasTie(p, a, GraphOracle::toOracle(from), b, GraphOracle::toOracle(to), 1e-5)) {
                    ++ties;
                    continue;
                }
                expectOraclePath(oracle, r, a, from, b, to, name);
                ++compared;
            }
        }
    }
    // Guards against a test that passes by skipping. Hop-counting trials are not counted here,
    // which leaves at most 24 x 2 x 6 = 288 comparisons, less the unreachable goals and the ties.
    EXPECT_GT(compared, 200u);
    EXPECT_LT(ties, compared / 10) << "ties are the exception";
}

} // namespace
} // namespace Kavro::Test
