// The walk of one request over a hand-built scene without occlusion queries: which objects
// are reported, in which order, in which batches and with which tile masks.
#include "kavroCameraProjection.hpp"
#include "kavroRandom.hpp"
#include "kavroTraversalRunner.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <set>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// Bits of the request's flags word. A request with none of them tests neither planes nor distance
// ranges, which is how most tests here keep culling out of the result.
constexpr u32 kPlanes = 0x800;
constexpr u32 kCoherence = 0x400;
constexpr u32 kDistance = 0x1000;

class TraversalWalkTest : public ::testing::Test {
protected:
    // A new fixture is built for each test, so the shared generator starts from the same seed
    // whichever tests ran before.
    TraversalWalkTest() : m_watchdog("a traversal walk", std::chrono::seconds(30)) { g_random.seed(11); }

    // A request whose planes bound the region [lo, hi].
    RequestImage boxRequest(u32 flags, const Vector3& lo, const Vector3& hi, const Vector3& eye = {}) {
        RequestImage r = m_run.request(flags, eye);
        boxPlanes(r.planes, lo, hi);
        // Bits 0 to 5 enable one plane for each face of the box. The request holds the mask in two
        // fields, and both get the same value.
        r.planeMask = r.planeMaskAgain = 0x3F;
        return r;
    }

    // Declared first, so it is built before the runner and destroyed after it; the runner's
    // teardown is covered too.
    KavroTest::Watchdog m_watchdog;
    TraversalRunner m_run;
    // Refers into m_run and therefore has to stay declared after it.
    WalkScene& m_scene = m_run.scene;
};

TEST_F(TraversalWalkTest, FrustumOnlyReportsEveryObjectInsideOnceAndQueriesNothing) {
    const i32 root = m_scene.addNode(AABB{{-50, -50, -50}, 0, {50, 50, 50}, 0});
    const auto [left, right] = m_scene.split(root, 0, 0.0f);
    const Vector3 lo(-10, -10, 1), hi(10, 10, 30);
    Random random;
    random.seed(3);
    std::vector<i32> objects;
    for (i32 i = 0; i < 300; ++i) {
        // Centres are whole numbers and half sizes 0.7, so no face lands exactly on a region
        // bound: on x, -10 is inside because -9.3 >= -10, while -11 is outside because -10.3 <
        // -10. Rounding cannot decide a case.
        const Vector3 c(f32(random.next() % 60) - 30, f32(random.next() % 60) - 30, f32(random.next() % 60) - 15);
        const i32 o = m_scene.addObject(c, {0.7f, 0.7f, 0.7f});
        // Objects across the split are held by both children.
        if (c.x - 0.7f < 0.0f)
            m_scene.place(o, left);
        // Only centres at x = 0 pass both tests (-0.7 < 0 and 0.7 >= 0). These objects are met
        // twice by the walk and make the "once" in the test's name mean something.
        if (c.x + 0.7f >= 0.0f)
            m_scene.place(o, right);
        objects.push_back(o);
    }
    // Both runs use one scene and one runner, so the second also shows that having been reported
    // in the first does not keep an object out of the next result.
    for (u32 flags : {kPlanes, kPlanes | kCoherence | 0x200000}) {
        SCOPED_TRACE(flags);
        RequestImage r = boxRequest(flags, lo, hi);
        const RequestOutput out = m_run.run(r);
        EXPECT_TRUE(out.queries.empty());
        u32 inside = 0;
        for (i32 o : objects) {
            const Matrix3x4& box = m_scene.record(o).worldBox;
            const Vector3 c = box.getColumn(3);
            // Plain interval overlap on each axis, computed from the stored box and independent of
            // the planes the walk uses. A box that is partly inside counts as inside.
            const bool expected = c.x + 0.7f >= lo.x && c.x - 0.7f <= hi.x && c.y + 0.7f >= lo.y &&
                                  c.y - 0.7f <= hi.y && c.z + 0.7f >= lo.z && c.z - 0.7f <= hi.z;
            inside += expected;
            EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), expected ? 1u : 0u) << "object " << o;
        }
        // Keeps the test from passing on a scene where nearly everything is culled. About 18 of
        // the 300 are expected inside: 21/60 on x, 21/60 on y and 30/60 on z.
        EXPECT_GT(inside, 10u);
        for (u32 n : out.visibleHeaderCounts)
            EXPECT_LE(n, 64u);
    }
}

TEST_F(TraversalWalkTest, DistanceRangeKeepsItsBoundsAndANegativeNearCullsNothing) {
    const i32 root = m_scene.addNode(AABB{{-100, -100, -100}, 0, {100, 100, 100}, 0});
    struct Case {
        f32 distance;
        f32 nearDistance;
        f32 farDistance;
        bool reported;
    };
    // The half size of 0.1 shows that distance is taken to the centre: the box at 9.99 reaches to
    // 10.09 and the one at 20.01 begins at 19.91, yet both are left out. Exactly 10 and exactly 20
    // are kept.
    const Case cases[] = {
        {9.99f, 10, 20, false}, {10, 10, 20, true}, {20, 10, 20, true}, {20.01f, 10, 20, false},
        {3, -5, 20, true},      {0.5f, 0, 20, true},
    };
    std::vector<i32> objects;
    for (const Case& c : cases) {
        const i32 o = m_scene.addObject({0, 0, c.distance}, {0.1f, 0.1f, 0.1f});
        // The range is tested only for objects that carry this flag, so it is set on each record
        // along with the two distances.
        m_scene.record(o).flags |= kObjectDistanceTest;
        m_scene.record(o).nearCullDistance = c.nearDistance;
        m_scene.record(o).farCullDistance = c.farDistance;
        m_scene.place(o, root);
        objects.push_back(o);
    }
    // No plane bit is set, so the distance range alone decides what is missing from the output.
    RequestImage r = m_run.request(kDistance);
    const RequestOutput out = m_run.run(r);
    for (size_t i = 0; i < objects.size(); ++i)
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(objects[i])), cases[i].reported ? 1u : 0u)
            << "distance " << cases[i].distance;
    // Without the camera's distance property the ranges are not tested.
    RequestImage all = m_run.request(0);
    // All six come back, including those at 9.99 and 20.01 that the first request left out.
    EXPECT_EQ(m_run.run(all).reported.size(), objects.size());
}

TEST_F(TraversalWalkTest, TheChildOnTheCamerasSideIsWalkedFirst) {
    const i32 root = m_scene.addNode(AABB{{0, -10, -10}, 0, {20, 10, 10}, 0});
    const auto [lower, upper] = m_scene.split(root, 0, 10.0f);
    const i32 a = m_scene.addObject({5, 0, 0});
    const i32 b = m_scene.addObject({15, 0, 0});
    m_scene.place(a, lower);
    m_scene.place(b, upper);
    struct Case {
        f32 eye;
        i32 first;
    };
    // The split is at x = 10. An eye at 5 is below it and gets a first, 15 is above and gets b,
    // and an eye exactly on the plane counts as being on the upper side.
    for (const Case& c : {Case{5, a}, Case{15, b}, Case{10, b}}) {
        SCOPED_TRACE(c.eye);
        RequestImage r = m_run.request(0, {c.eye, 0, -5});
        const RequestOutput out = m_run.run(r);
        // Has to stop the test on failure, since the next line reads element 0.
        ASSERT_EQ(out.reported.size(), 2u);
        EXPECT_EQ(out.reported[0], WalkScene::pointerOf(c.first));
    }
}

TEST_F(TraversalWalkTest, ANodesObjectsComeBeforeItsChildren) {
    const i32 root = m_scene.addNode(AABB{{-10, -10, -10}, 0, {10, 10, 10}, 0});
    const auto [lower, upper] = m_scene.split(root, 0, 0.0f);
    std::vector<uintptr_t> own;
    for (i32 i = 0; i < 70; ++i) {
        // These objects are placed in the root even where they lie wholly on one side of the
        // split, so their order can only come from the node that holds them.
        const i32 o = m_scene.addObject({f32(i % 7) - 3, f32(i / 7) - 5, 1});
        m_scene.place(o, root);
        own.push_back(WalkScene::pointerOf(o));
    }
    m_scene.place(m_scene.addObject({-5, 0, 0}), lower);
    m_scene.place(m_scene.addObject({5, 0, 0}), upper);
    RequestImage r = m_run.request(0);
    const RequestOutput out = m_run.run(r);
    ASSERT_EQ(out.reported.size(), 72u);
    // Compares order as well as content: the root's objects come out in the order they were
    // placed. The last two, from the children, are left open here.
    EXPECT_EQ(std::vector<uintptr_t>(out.reported.begin(), out.reported.begin() + 70), own);
    // Batches do not end with a node: the second one holds the root's remaining 6 objects and the
    // 2 from the children.
    EXPECT_EQ(out.visibleHeaderCounts, (std::vector<u32>{64, 8}));
}

TEST_F(TraversalWalkTest, AlwaysVisibleAndBitmaskHiddenObjects) {
    const i32 root = m_scene.addNode(AABB{{-10, -10, -10}, 0, {10, 10, 10}, 0});
    // Its empty box plays no part in culling; the request names this node separately from the
    // root.
    const i32 unbounded = m_scene.addNode(AABB{});
    const i32 behind = m_scene.addObject({0, 0, -50});
    const i32 behindMasked = m_scene.addObject({0, 0, -60});
    // The bit is set on the camera's entry for the object, not on the object's shared record.
    m_scene.entry(behindMasked).set(CameraObjectEntry::kHiddenByBitmask, true);
    m_scene.place(behind, unbounded);
    m_scene.place(behindMasked, unbounded);
    const i32 masked = m_scene.addObject({0, 0, 5});
    m_scene.entry(masked).set(CameraObjectEntry::kHiddenByBitmask, true);
    m_scene.place(masked, root);
    const i32 plain = m_scene.addObject({0, 0, 6});
    m_scene.place(plain, root);
    RequestImage r = boxRequest(kPlanes, {-10, -10, 1}, {10, 10, 10});
    r.unbounded = unbounded;
    const RequestOutput out = m_run.run(r);
    // Objects of the unbounded node come first and pass both the planes and the bitmask bit,
    // although they lie at z = -50 and -60 against a region from 1 to 10. In the root the bitmask
    // bit does hide an object that is inside the region.
    EXPECT_EQ(out.reported, (std::vector<uintptr_t>{WalkScene::pointerOf(behind), WalkScene::pointerOf(behindMasked),
                                                    WalkScene::pointerOf(plain)}));
    EXPECT_TRUE(m_scene.entry(plain).has(CameraObjectEntry::kReportedVisible));
}

TEST_F(TraversalWalkTest, ReportsComeInBatchesOf64EachAnnouncedByAPairOfHeaders) {
    const i32 root = m_scene.addNode(AABB{{-100, -100, -100}, 0, {100, 100, 100}, 0});
    for (i32 i = 0; i < 65; ++i)
        m_scene.place(m_scene.addObject({f32(i), 0, 5}), root);
    // Relies on the scene numbering objects from 0 in the order they are added. The others keep
    // the occluder bit they were created with.
    m_scene.record(3).flags &= ~kObjectOccluder;
    RequestImage r = m_run.request(0);
    const RequestOutput out = m_run.run(r);
    std::vector<u32> visibleHeaders;
    for (const DecodedCommand& c : out.commands)
        if (c.type == 3 || c.type == 4)
            visibleHeaders.push_back(c.type == 3 ? 300 + c.count : 4);
    EXPECT_EQ(visibleHeaders, (std::vector<u32>{364, 4, 301, 4}));
    // Without tiles the second word holds the occluder bit alone.
    for (size_t i = 0; i < out.reportWords.size(); ++i)
        EXPECT_EQ(out.reportWords[i], out.reported[i] == WalkScene::pointerOf(3) ? 0u : 0x80000000u);
}

TEST_F(TraversalWalkTest, TileMasksOfATwoByTwoTiling) {
    const i32 root = m_scene.addNode(AABB{{-100, -100, -100}, 0, {100, 100, 100}, 0});
    const Vector3 centres[5] = {{-5, -5, 10}, {5, -5, 10}, {-5, 5, 10}, {5, 5, 10}, {0, 0, 10}};
    for (const Vector3& c : centres)
        m_scene.place(m_scene.addObject(c), root);
    // A box that only touches the vertical split plane counts as cut by it.
    m_scene.place(m_scene.addObject({-0.5f, -5, 10}, {0.5f, 0.5f, 0.5f}), root);
    RequestImage r = m_run.request(0);
    Matrix4x4 projection;
    buildProjection(projection, r.viewer.frustum);
    const Tile tiles[4] = {{0, 0, 320, 240}, {320, 0, 640, 240}, {0, 240, 320, 480}, {320, 240, 640, 480}};
    r.tiles.setTiling(tiles, 4, projection, false);
    // Has to follow setTiling, which supplies the split planes; this moves them from camera space
    // into the cell, where the objects' boxes are.
    r.tiles.transformSplitPlanes(r.viewer.cameraToCell);
    const RequestOutput out = m_run.run(r);
    ASSERT_EQ(out.reportWords.size(), 6u);
    std::set<u32> quadrants;
    for (u32 i = 0; i < 4; ++i) {
        // The top bit is the occluder bit and is removed, leaving one bit for each tile.
        const u32 mask = out.reportWords[i] & 0x7FFFFFFF;
        EXPECT_EQ(std::popcount(mask), 1) << "object " << i;
        EXPECT_EQ(out.reportWords[i] & 0x80000000u, 0x80000000u);
        quadrants.insert(mask);
    }
    // Collected in a set, so the test demands four different tiles without fixing which quadrant
    // has which bit.
    EXPECT_EQ(quadrants, (std::set<u32>{1, 2, 4, 8}));
    // Centred on the view axis, this box is cut by both split planes and falls in all four tiles.
    EXPECT_EQ(out.reportWords[4] & 0x7FFFFFFF, 0xFu);
    // The box spans x from -1 to 0 and so touches the vertical plane, but stays on one side of the
    // horizontal one: two tiles.
    EXPECT_EQ(std::popcount(out.reportWords[5] & 0x7FFFFFFF), 2);
}

TEST_F(TraversalWalkTest, DebugLinesOfReportedObjectsAndQueuedNodes) {
    const i32 root = m_scene.addNode(AABB{{-100, -100, -100}, 0, {100, 100, 100}, 0});
    for (i32 i = 0; i < 3; ++i)
        m_scene.place(m_scene.addObject({f32(i), 0, 5}), root);
    struct Case {
        u32 libraryFlags;
        u32 lines;
    };
    // A box has 12 edges. Bits 0x2 and 0x8 each draw the three objects (3 * 12 = 36) and add up to
    // 72 together; 0x4 draws the single node, 12.
    for (const Case& c : {Case{0x2, 36}, Case{0x8, 36}, Case{0xA, 72}, Case{0x4, 12}, Case{0, 0}}) {
        SCOPED_TRACE(c.libraryFlags);
        RequestImage r = m_run.request(0);
        r.libraryFlags = c.libraryFlags;
        EXPECT_EQ(m_run.run(r).lines3D, c.lines);
    }
}

TEST_F(TraversalWalkTest, ANodeWhoseIndexArrayWasRefusedReportsItsObjectsFromItsInstanceList) {
    const i32 root = m_scene.addNode(AABB{{-10, -10, -10}, 0, {10, 10, 10}, 0});
    const auto [lower, upper] = m_scene.split(root, 0, 0.0f);
    const i32 unbounded = m_scene.addNode(AABB{});
    // More than the pending ring holds, so that the list is read in parts.
    for (i32 i = 0; i < 70; ++i)
        m_scene.place(m_scene.addObject({f32(i % 7) - 3, f32(i / 7) - 5, 1}), root);
    for (i32 i = 0; i < 40; ++i)
        m_scene.place(m_scene.addObject({-5, f32(i % 10) - 5, f32(i / 10) + 2}), lower);
    // One object held by both children; one hidden by the bitmask.
    const i32 shared = m_scene.addObject({0, 0, 5});
    m_scene.place(shared, lower);
    m_scene.place(shared, upper);
    const i32 masked = m_scene.addObject({5, 0, 5});
    m_scene.entry(masked).set(CameraObjectEntry::kHiddenByBitmask, true);
    m_scene.place(masked, upper);
    m_scene.place(m_scene.addObject({5, 1, 5}), upper);
    m_scene.place(m_scene.addObject({0, 0, -50}), unbounded);
    const u32 flags[] = {0, kPlanes, kPlanes | kCoherence};
    std::vector<std::vector<uintptr_t>> expected;
    for (u32 f : flags) {
        RequestImage r = boxRequest(f, {-10, -10, 0.5f}, {10, 10, 10});
        r.unbounded = unbounded;
        expected.push_back(m_run.run(r).reported);
        // The root's 70, the lower child's 40, the shared object once, one visible object in the
        // upper child and the unbounded one. The masked object is missing from the sum.
        EXPECT_EQ(expected.back().size(), 70u + 40u + 1u + 1u + 1u);
    }
    // Whichever nodes lost their arrays, the same objects come in the same order.
    for (i32 node : {root, lower, upper, unbounded}) {
        SCOPED_TRACE(testing::Message() << "node " << node << " and those before it without an array");
        // Arrays are not restored between rounds, so the walk goes from one node without an array
        // to all four.
        m_scene.dropIndexArray(node);
        for (size_t k = 0; k < std::size(flags); ++k) {
            RequestImage r = boxRequest(flags[k], {-10, -10, 0.5f}, {10, 10, 10});
            r.unbounded = unbounded;
            EXPECT_EQ(m_run.run(r).reported, expected[k]) << "flags " << flags[k];
        }
    }
}

TEST_F(TraversalWalkTest, AFullNodeStackReportsTheSubtreeInsteadOfDroppingIt) {
    // A chain deeper than the stack, each level splitting off a leaf on the far side that
    // is pushed first and so stays on the stack.
    i32 node = m_scene.addNode(AABB{{0, -10, -10}, 0, {1000, 10, 10}, 0});
    std::vector<i32> objects;
    for (i32 level = 0; level < 300; ++level) {
        // Splits run from 997 at level 0 down to 100 at level 299. The eye at x = -5 is below all
        // of them, so the near child is walked first at every level while the far leaf waits.
        const f32 split = 1000.0f - f32(level + 1) * 3.0f;
        const auto [near, far] = m_scene.split(node, 0, split);
        const i32 o = m_scene.addObject({split + 1.0f, 0, 0});
        m_scene.place(o, far);
        objects.push_back(o);
        node = near;
    }
    RequestImage r = m_run.request(0, {-5, 0, 0});
    const RequestOutput out = m_run.run(r);
    for (i32 o : objects)
        EXPECT_EQ(out.timesReported(WalkScene::pointerOf(o)), 1u) << "object " << o;
    // The same when the leaves' index arrays were refused.
    for (i32 o : objects)
        m_scene.dropIndexArray(i32(o) * 2 + 2);
    RequestImage again = m_run.request(0, {-5, 0, 0});
    const RequestOutput fromLists = m_run.run(again);
    for (i32 o : objects)
        EXPECT_EQ(fromLists.timesReported(WalkScene::pointerOf(o)), 1u) << "object " << o;
}

} // namespace
