#include "kavroPortalCuller.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;

// Runs the portal method and gives the objects it lists.
std::set<u32> portalObjects(QueryFixture& fixture, const GridCamera& cam, u32 objectCount, i32* result = nullptr) {
    ObjectList objects(objectCount);
    const CameraTransform camera = makeCamera(cam);
    const i32 r = fixture.query().queryVisibility(METHOD_PORTALS, objects.list(), nullptr, &camera);
    if (result != nullptr)
        *result = r;
    return asSet(objects.values());
}

// Over seeded floor plans: every object a ray sees through the openings is reported, and
// nothing is reported from a room the portals cannot reach or from outside the frustum.
TEST(PortalCuller, NeverMissesWhatRaysSeeAndReportsOnlyReachableObjects) {
    const i32 sizes[] = {2, 4, 8};
    size_t seenTotal = 0, cullerTotal = 0, boundTotal = 0;
    for (u32 seed = 1; seed <= 200; ++seed) {
        std::mt19937 r(seed);
        const i32 nx = sizes[r() % 3], ny = sizes[r() % 3];
        const PortalGrid grid = PortalGrid::random(seed, nx, ny, 30 + r() % 50);
        QueryFixture fixture(grid.world());
        auto uniform = [&](f64 lo, f64 hi) { return lo + (hi - lo) * (r() / 4294967296.0); };
        const f64 angle = uniform(0, 6.283185307179586);
        GridCamera cam = lookingAlong(uniform(0.5, nx * grid.size - 0.5), uniform(0.5, ny * grid.size - 0.5),
                                      uniform(0.5, grid.height - 0.5), std::cos(angle), std::sin(angle),
                                      uniform(40, 100));
        cam.aspect = uniform(0.6, 1.8);
        i32 result = -1;
        const std::set<u32> culler = portalObjects(fixture, cam, u32(grid.objects.size()), &result);
        ASSERT_EQ(ERROR_OK, result) << "seed " << seed;
        const std::set<u32> seen = grid.rayOracle(cam, 64, seed);
        const std::set<u32> bound = grid.reachableInFrustum(cam);
        EXPECT_TRUE(missing(seen, culler).empty()) << "seed " << seed << ": a visible object was culled, e.g. "
                                                   << missing(seen, culler).front();
        EXPECT_TRUE(missing(culler, bound).empty()) << "seed " << seed << ": reported out of reach, e.g. "
                                                    << missing(culler, bound).front();
        seenTotal += seen.size(), cullerTotal += culler.size(), boundTotal += bound.size();
    }
    // The scenes are worth their time: rays see many objects, and the portals cull some
    // that the frustum and the graph alone would keep.
    std::printf("seen %zu, portal culler %zu, reachable in frustum %zu\n", seenTotal, cullerTotal, boundTotal);
    EXPECT_GT(seenTotal, 400u);
    EXPECT_LT(cullerTotal, boundTotal);
}

// 16 x 16 cells in clusters of 4 x 4, faces open (some doors), the camera in a corner looking across:
// more than 200 cells are entered, so the walk goes on over the clusters. It still reports
// everything the rays see, and its cluster bits hold every cluster a ray crossed.
TEST(PortalCuller, ClusterPassKeepsWhatRaysSee) {
    for (u32 seed = 1; seed <= 6; ++seed) {
        PortalGrid grid = PortalGrid::random(seed, 16, 16, 80);
        grid.clusterSize = 4;
        for (GridFace& f : grid.xFaces)
            f.kind = GridFace::Open;
        for (GridFace& f : grid.yFaces)
            f.kind = seed % 2 == 0 ? GridFace::Open : f.kind; // odd seeds keep their doors along y
        QueryFixture fixture(grid.world());
        const GridCamera cam = lookingAlong(1.5, 1.5, 2, 1, 1, 100);
        std::set<i32> crossed;
        const std::set<u32> seen = grid.rayOracle(cam, 64, seed, 2e-3, &crossed);
        Query& q = fixture.query();
        CameraTransform camera = makeCamera(cam);
        q.begin();
        const SimdFrustum frustum(camera);
        std::set<u32> reported;
        u32 clusterBits = 0;
        {
            PortalCuller culler(q, &frustum);
            ObjectList objects(u32(grid.objects.size()));
            EXPECT_EQ(ERROR_OK, culler.execute(objects.list(), nullptr, nullptr, &clusterBits)) << seed;
            reported = asSet(objects.values());
        }
        q.end();
        EXPECT_TRUE(missing(seen, reported).empty()) << "seed " << seed << ": a visible object was culled";
        EXPECT_TRUE(missing(reported, grid.reachableInFrustum(cam)).empty()) << "seed " << seed;
        for (i32 cell : crossed)
            EXPECT_TRUE((clusterBits >> grid.clusterOf(cell)) & 1u) << "seed " << seed << " cell " << cell;
        if (seed % 2 == 0) {
            EXPECT_GT(crossed.size(), 200u) << "the walk passes the cell limit";
        }
    }
}

// Rooms in a row along x: A | B | C, with D beside A behind a sealed wall.
struct Rooms {
    PortalGrid grid{4, 2};
    enum : u32 { InDoorView, BesideDoor, InC, InD };
    Rooms(f64 secondDoorFrom, f64 secondDoorTo) {
        grid.xFace(0, 0) = {GridFace::Door, 4, 6, 3};
        grid.xFace(1, 0) = {GridFace::Door, secondDoorFrom, secondDoorTo, 3};
        grid.objects = {
            {{14, 4.5, 1}, {16, 5.5, 2}},   // B, seen through the door
            {{11, 0.5, 1}, {12, 1.5, 2}},   // B, hidden by the wall beside the door
            {{24, 4.5, 1}, {26, 5.5, 2}},   // C
            {{3, 14, 1}, {5, 16, 2}},       // D, behind the sealed wall y = 10
        };
    }
};

TEST(PortalCuller, DesignedScenes) {
    struct Case {
        const char* what;
        f64 doorFrom, doorTo; // the second door, B to C
        f64 dx;               // view direction along x
        std::set<u32> expected;
    };
    const Case cases[] = {
        {"aligned doors", 4, 6, 1, {Rooms::InDoorView, Rooms::InC}},
        {"misaligned second door", 0.2, 1.0, 1, {Rooms::InDoorView}},
        {"turned around", 4, 6, -1, {}},
    };
    for (const Case& c : cases) {
        Rooms rooms(c.doorFrom, c.doorTo);
        QueryFixture fixture(rooms.grid.world());
        i32 result = -1;
        EXPECT_EQ(c.expected, portalObjects(fixture, lookingAlong(2, 5, 2, c.dx, 0), 4, &result)) << c.what;
        EXPECT_EQ(ERROR_OK, result) << c.what;
    }
}

TEST(PortalCuller, CellWithoutPortalsAndFailures) {
    PortalGrid grid(2, 2); // every face solid
    grid.objects = {{{2, 2, 1}, {3, 3, 2}}, {{2, 8, 1}, {3, 9, 2}}, {{12, 2, 1}, {13, 3, 2}}};
    QueryFixture fixture(grid.world());
    EXPECT_EQ((std::set<u32>{0}), portalObjects(fixture, lookingAlong(1, 2.5, 1.5, 1, 0), 3));
    // Outside every cell: the frustum fall-back lists every object in view.
    i32 result = -1;
    const std::set<u32> outside = portalObjects(fixture, lookingAlong(-5, 2.5, 1.5, 1, 0), 3, &result);
    EXPECT_EQ(ERROR_OUTSIDE, result);
    EXPECT_EQ((std::set<u32>{0, 1, 2}), outside);
}

TEST(PortalCuller, ObjectMask) {
    Rooms rooms(4, 6);
    QueryFixture fixture(rooms.grid.world());
    Query& q = fixture.query();
    CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
    q.begin();
    const SimdFrustum frustum(camera);
    {
        PortalCuller culler(q, &frustum);
        ASSERT_TRUE(culler.isReady());
        ObjectList objects(4);
        const u32 mask = ~(1u << Rooms::InC);
        EXPECT_EQ(ERROR_OK, culler.execute(objects.list(), nullptr, &mask, nullptr));
        EXPECT_EQ((std::vector<u32>{Rooms::InDoorView}), objects.values()) << "a masked object is never listed";
    }
    q.end();
}

// Two cells split at x = 5 of [0, 10]^3; cell 0's one portal into cell 1 lies on x = 4 and
// its facing, gate and the query's gate bits vary. Cell 1 holds object 0.
TEST(PortalCuller, FacingAndGates) {
    struct Case {
        const char* what;
        u32 facing;
        bool gate;
        const u32* gateBits;
        f64 cameraX;
        bool crossed;
    };
    const u32 closed = 0, open = 1;
    const Case cases[] = {
        {"faces the camera", 1, false, nullptr, 3, true},
        {"faces away", 0, false, nullptr, 3, false},
        {"camera on its plane", 0, false, nullptr, 4, true},
        {"gate without gate bits", 0, true, nullptr, 3, true},
        {"gate bit set", 0, true, &open, 3, true},
        {"gate bit clear", 1, true, &closed, 3, false},
    };
    for (const Case& c : cases) {
        TomeWorld world;
        WorldTile tile;
        tile.tree.codes = {0, 3, 3};
        tile.cells.resize(2);
        tile.cells[1].objects = {0};
        WorldPortal p;
        p.axis = 0;
        p.plane = 4;
        p.sMin = 2, p.sMax = 8, p.tMin = 2, p.tMax = 8;
        p.targetLocal = 1;
        p.facing = c.facing;
        if (c.gate)
            p.gate = 0;
        tile.cells[0].portals.push_back(p);
        tile.clusterFirstCell = {0};
        world.tiles.push_back(tile);
        world.clusters.resize(1);
        world.gateIds = {77};
        world.objects = {{1, {7, 4, 4}, {8, 6, 6}}};
        QueryFixture fixture(world);
        fixture.query().setGateBits(c.gateBits);
        i32 result = -1;
        const std::set<u32> got = portalObjects(fixture, lookingAlong(c.cameraX, 5, 5, 1, 0), 1, &result);
        EXPECT_EQ(ERROR_OK, result) << c.what;
        EXPECT_EQ(c.crossed ? std::set<u32>{0} : std::set<u32>{}, got) << c.what;
    }
}

// A camera cell whose portals lead to more cells than the frontier holds: the walk cannot
// keep them all, so the query fails open and lists everything in view.
TEST(PortalCuller, FullFrontierFailsOpen) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {10, 10, 10}};
    WorldTile tile;
    tile.cells.resize(1031);
    tile.leafCell = {0};
    const WorldBox span{{5, 4, 4}, {5, 6, 6}};
    for (u32 k = 1; k <= 1030; ++k) {
        addPortalPair(tile, 0, 0, k, 0, 5.0f, span);
        tile.cells[k].objects = {k - 1};
        world.objects.push_back({k, {6, 4.5, 4.5}, {7, 5.5, 5.5}});
    }
    tile.clusterFirstCell = {0};
    world.clusters.resize(1);
    world.tiles.push_back(tile);
    QueryFixture fixture(world);
    i32 result = -1;
    const std::set<u32> listed = portalObjects(fixture, lookingAlong(1, 5, 5, 1, 0), 1030, &result);
    EXPECT_EQ(ERROR_CAPACITY, result);
    EXPECT_EQ(1030u, listed.size());
}

} // namespace
} // namespace Kavro::Test
