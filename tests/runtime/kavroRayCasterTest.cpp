#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRayCaster.hpp"
#include "kavroRayOracle.hpp"
#include "kavroRegion.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;

std::vector<u32> raysSee(QueryFixture& fixture, const GridCamera& cam, u32 capacity, i32* result = nullptr,
                         u32 methods = METHOD_RAYCAST) {
    ObjectList objects(capacity);
    const CameraTransform camera = makeCamera(cam);
    const i32 r = fixture.query().queryVisibility(methods, objects.list(), nullptr, &camera);
    if (result != nullptr)
        *result = r;
    return objects.values();
}

// Over seeded floor plans: the rays report every object a pixel-centre ray sees through
// the openings, nothing that no ray of a pixel could meet with its footprint, and each
// object once.
TEST(RayCaster, BetweenCentreRaysAndFootprints) {
    size_t lowerTotal = 0, casterTotal = 0, upperTotal = 0;
    for (u32 seed = 1; seed <= 10; ++seed) {
        std::mt19937 r(seed);
        const i32 nx = seed % 3 == 0 ? 2 : 4, ny = seed % 2 == 0 ? 2 : 4;
        const PortalGrid grid = PortalGrid::random(seed, nx, ny, 60 + r() % 60);
        QueryFixture fixture(grid.world());
        auto uniform = [&](f64 lo, f64 hi) { return lo + (hi - lo) * (r() / 4294967296.0); };
        const f64 angle = uniform(0, 6.283185307179586);
        GridCamera cam = lookingAlong(uniform(0.5, nx * grid.size - 0.5), uniform(0.5, ny * grid.size - 0.5),
                                      uniform(0.5, grid.height - 0.5), std::cos(angle), std::sin(angle),
                                      uniform(40, 100));
        cam.aspect = uniform(0.6, 1.8);
        cam.farPlane = uniform(30, 200);
        i32 result = -1;
        const std::vector<u32> listed = raysSee(fixture, cam, u32(grid.objects.size()), &result);
        ASSERT_EQ(ERROR_OK, result) << "seed " << seed;
        const std::set<u32> caster = asSet(listed);
        EXPECT_EQ(listed.size(), caster.size()) << "seed " << seed << ": an object listed twice";
        const RayOracle oracle(grid, cam);
        const std::set<u32> lower = oracle.centreRays(), upper = oracle.footprintRays();
        EXPECT_TRUE(missing(lower, caster).empty())
            << "seed " << seed << ": a visible object was culled, e.g. " << missing(lower, caster).front();
        EXPECT_TRUE(missing(caster, upper).empty())
            << "seed " << seed << ": reported beyond every footprint, e.g. " << missing(caster, upper).front();
        lowerTotal += lower.size(), casterTotal += caster.size(), upperTotal += upper.size();
    }
    std::printf("centre rays %zu, ray caster %zu, footprints %zu\n", lowerTotal, casterTotal, upperTotal);
    EXPECT_GT(lowerTotal, 50u) << "the scenes show something";
}

// Four rooms along x joined by doors smaller than the walls, one object in each and one
// object of no cell; the door between rooms 1 and 2 is gate 0. Cells 0 and 1 form cluster 0,
// cells 2 and 3 cluster 1.
struct Corridor {
    enum : u32 { kGlobal = 4 };
    PortalGrid grid{4, 1};
    TomeWorld world;

    explicit Corridor(bool gateShut = false) {
        for (i32 i = 0; i < 3; ++i)
            grid.xFace(i, 0) = {GridFace::Door, 3, 7, 3};
        for (i32 i = 0; i < 4; ++i)
            grid.objects.push_back({{10.0 * i + 4, 4.5, 1}, {10.0 * i + 6, 5.5, 2}});
        world = grid.world();
        if (gateShut)
            grid.xFace(1, 0).kind = GridFace::Solid; // the oracle's view of the closed gate
        WorldTile& tile = world.tiles[0];
        for (u32 c : {1u, 2u})
            for (WorldPortal& p : tile.cells[c].portals)
                if (p.targetLocal == 3 - c)
                    p.gate = 0;
        world.gateIds = {900};
        world.objects.push_back({77, {36, 1, 1}, {37, 2, 2}});
        world.globalObjects = {kGlobal};
        tile.clusterFirstCell = {0, 2};
        world.clusters = {{{}, {0, 1}}, {{}, {2, 3}}};
    }
};

TEST(RayCaster, CorridorDoorsAndGate) {
    struct Case {
        const char* what;
        bool gates;  // gate bits given
        u32 open;    // gate bits
        std::set<u32> expected;
        u32 clusters;
    };
    const Case cases[] = {
        {"no gate bits: every gate open", false, 0, {0, 1, 2, 3, Corridor::kGlobal}, 3},
        {"gate open", true, 1, {0, 1, 2, 3, Corridor::kGlobal}, 3},
        {"gate closed", true, 0, {0, 1, Corridor::kGlobal}, 1},
    };
    GridCamera cam = lookingAlong(2, 5, 2, 1, 0, 90);
    cam.farPlane = 100;
    for (const Case& c : cases) {
        const bool shut = c.gates && c.open == 0;
        Corridor corridor(shut);
        QueryFixture fixture(corridor.world);
        Query& q = fixture.query();
        q.setGateBits(c.gates ? &c.open : nullptr);
        i32 result = -1;
        const std::vector<u32> listed = raysSee(fixture, cam, 5, &result);
        EXPECT_EQ(ERROR_OK, result) << c.what;
        EXPECT_EQ(c.expected, asSet(listed)) << c.what;
        EXPECT_EQ(c.expected.size(), listed.size()) << c.what << ": each once";
        EXPECT_EQ(Corridor::kGlobal, listed.back()) << c.what << ": the objects of no cell come last";
        const RayOracle oracle(corridor.grid, cam);
        std::set<u32> bounds = oracle.centreRays();
        bounds.insert(Corridor::kGlobal);
        EXPECT_EQ(c.expected, bounds) << c.what << ": the wide doors make the bounds meet";

        // The clusters of the cells reached, and the arena as it was.
        CameraTransform camera = makeCamera(cam);
        q.begin();
        const SimdFrustum frustum(camera);
        u32 clusterBits = 0;
        {
            RayCaster caster(q, frustum.getPosition(), &frustum);
            ASSERT_TRUE(caster.isReady());
            EXPECT_EQ(ERROR_OK, caster.execute(nullptr, nullptr, &clusterBits)) << c.what;
        }
        q.end();
        EXPECT_EQ(c.clusters, clusterBits) << c.what;
        EXPECT_EQ(fixture.arenaTop(), fixture.arenaMark()) << c.what;
    }
}

// With a region set, the rays fill its bits with the clusters reached, and it holds the six
// frustum planes; a region alone is served too.
TEST(RayCaster, RegionReceivesTheClustersReached) {
    struct alignas(16) RegionBlock {
        u8 bytes[Region::bytesFor(64)];
    };
    for (bool shut : {false, true}) {
        Corridor corridor(shut);
        QueryFixture fixture(corridor.world);
        Query& q = fixture.query();
        const u32 closed = 0;
        q.setGateBits(shut ? &closed : nullptr);
        RegionBlock block;
        Region* region = new (block.bytes) Region(64);
        q.setRegion(region);
        const CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
        for (bool withList : {true, false}) {
            ObjectList objects(5);
            EXPECT_EQ(ERROR_OK, q.queryVisibility(METHOD_RAYCAST, withList ? objects.list() : nullptr, nullptr, &camera));
            ASSERT_TRUE(region->hasClusterBits());
            EXPECT_TRUE(region->testCluster(0));
            EXPECT_EQ(!shut, region->testCluster(1)) << "gate shut " << shut;
            EXPECT_EQ(6, region->getShapeCount());
            EXPECT_EQ(withList ? (shut ? 3u : 5u) : 0u, objects.values().size());
        }
    }
}

// Outside every cell, and with a tile whose cell records are missing: the rays cannot start
// and the answer is every object in the frustum.
TEST(RayCaster, CameraWithoutACell) {
    Corridor corridor;
    {
        QueryFixture fixture(corridor.world);
        i32 result = -1;
        EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4}), raysSee(fixture, lookingAlong(-5, 5, 2, 1, 0), 5, &result));
        EXPECT_EQ(ERROR_OUTSIDE, result);
    }
    TomeBytes bytes = buildTome(corridor.world);
    const u32 tile = bytes.word(bytes.word(TomeLayout::kTileTableWord) / 4);
    bytes.setWord(tile / 4 + TomeLayout::kTileCellRecordsWord, 0);
    Query* q = Query::create("test Kavro::Query");
    q->bindTome(bytes.tome());
    ObjectList objects(5);
    const CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
    EXPECT_EQ(ERROR_EMPTY, q->queryVisibility(METHOD_RAYCAST, objects.list(), nullptr, &camera));
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4}), objects.values());
    Query::destroy(q);
}

// Two cells split at x = 5 of [0, 10]^3, one portal of cell 0 into cell 1 on x = 4 whose
// facing varies; cell 1 holds object 0, and object 1 lies there outside the view.
TEST(RayCaster, FacingMaskAndFrustum) {
    struct Case {
        const char* what;
        u32 facing;
        f64 cameraX;
        u32 mask;
        std::set<u32> expected;
    };
    const Case cases[] = {
        {"faces the camera", 1, 3, ~0u, {0}},
        {"faces away", 0, 3, ~0u, {}},
        {"camera on its plane", 0, 4, ~0u, {0}},
        {"masked out", 1, 3, ~1u, {}},
    };
    for (const Case& c : cases) {
        TomeWorld world;
        WorldTile tile;
        tile.tree.codes = {0, 3, 3};
        tile.cells.resize(2);
        tile.cells[1].objects = {0, 1};
        WorldPortal p;
        p.axis = 0;
        p.plane = 4;
        p.sMin = 2, p.sMax = 8, p.tMin = 2, p.tMax = 8;
        p.targetLocal = 1;
        p.facing = c.facing;
        tile.cells[0].portals.push_back(p);
        tile.clusterFirstCell = {0};
        tile.pvsFlags = 1;
        tile.leafGroup = {0, 0};
        tile.rowObjects = {{0, 1}};
        world.tiles.push_back(tile);
        world.clusters.resize(1);
        world.objects = {{1, {7, 4, 4}, {8, 6, 6}}, {2, {7, 9.5, 9.5}, {8, 10, 10}}};
        if (c.mask != ~0u) {
            world.tiles[0].rowObjects = {{1}}; // the PVS row is the mask: object 0 is not in it
        }
        QueryFixture fixture(world);
        GridCamera cam = lookingAlong(c.cameraX, 5, 5, 1, 0, 40);
        i32 result = -1;
        const u32 methods = c.mask != ~0u ? METHOD_PVS | METHOD_RAYCAST : METHOD_RAYCAST;
        EXPECT_EQ(c.expected, asSet(raysSee(fixture, cam, 2, &result, methods))) << c.what;
        EXPECT_EQ(ERROR_OK, result) << c.what;
    }
}

// The ray caster cannot take its memory, or a ray has more portals to follow than its
// stack holds: the query says so and lists every object in view.
TEST(RayCaster, FailsOpen) {
    Corridor corridor;
    QueryFixture fixture(corridor.world);
    Query& q = fixture.query();
    const GridCamera cam = lookingAlong(2, 5, 2, 1, 0);
    // No room for the caster; room for it and its object bits only.
    const u32 room[] = {16, ((u32(sizeof(RayCaster)) + 15) & ~15u) + 16};
    for (u32 left : room) {
        const u32 free = u32(q.getArenaEnd() - q.getArenaTop());
        void* block = q.allocate((free - left) & ~15u, false);
        ASSERT_NE(nullptr, block);
        i32 result = -1;
        EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4}), raysSee(fixture, cam, 5, &result)) << left;
        EXPECT_EQ(ERROR_CAPACITY, result) << left;
        q.release(block);
    }

    TomeWorld world;
    WorldTile tile;
    const u32 targets = RayCaster::kStackSize + 10;
    tile.cells.resize(targets + 1);
    tile.leafCell = {0};
    const WorldBox span{{5, 3, 3}, {5, 7, 7}};
    for (u32 k = 1; k <= targets; ++k) {
        addPortalPair(tile, 0, 0, k, 0, 5.0f, span);
        tile.cells[k].objects = {k - 1};
        world.objects.push_back({k, {6, 4.5, 4.5}, {7, 5.5, 5.5}});
    }
    world.objects.push_back({0, {-5, 4, 4}, {-4, 5, 5}}); // behind the camera
    tile.clusterFirstCell = {0};
    world.clusters.resize(1);
    world.tiles.push_back(tile);
    QueryFixture crowded(world);
    i32 result = -1;
    const std::vector<u32> listed = raysSee(crowded, lookingAlong(1, 5, 5, 1, 0), targets + 1, &result);
    EXPECT_EQ(ERROR_CAPACITY, result);
    EXPECT_EQ(targets, listed.size());
}

// With no footprint (no frustum), the slab test is exact; a direction component of 0 makes
// that slab all or nothing, also for an origin on its boundary.
TEST(RayCaster, SlabTest) {
    Corridor corridor;
    QueryFixture fixture(corridor.world);
    RayCaster caster(fixture.query(), Vector3(1, 1, 1), nullptr);
    struct Case {
        Vector3 direction, min, max;
        bool hit;
        f32 enter, exit;
    };
    const Case cases[] = {
        {{1, 0, 0}, {3, 0, 0}, {5, 2, 2}, true, 2, 4},
        {{1, 0, 0}, {3, 1, 1}, {5, 2, 2}, true, 2, 4},   // origin on the y and z boundaries
        {{1, 0, 0}, {3, 1.5f, 0}, {5, 2, 2}, false, 0, 0},
        {{0, 0, -2}, {0, 0, -3}, {2, 2, 0}, true, 0.5f, 2},
        {{1, 1, 0}, {2, 2, 0}, {3, 3, 1}, true, 1, 2},
        {{1, 1, 0}, {2, 3.5f, 0}, {3, 4, 1}, false, 0, 0},
        {{-1, 0, 0}, {3, 0, 0}, {5, 2, 2}, false, 0, 0}, // behind the origin
    };
    for (const Case& c : cases) {
        caster.setRay(c.direction);
        f32 enter = 0, exit = 0;
        const bool hit = caster.clipRayToBox(c.min, c.max, enter, exit);
        EXPECT_EQ(c.hit, hit) << c.min.x << " " << c.min.y << " " << c.direction.x;
        EXPECT_FALSE(enter != enter || exit != exit) << "no NaN";
        if (c.hit) {
            EXPECT_FLOAT_EQ(c.enter, enter);
            EXPECT_FLOAT_EQ(c.exit, exit);
        }
    }
}

// Boxes against the walk through portals that cut the shaft from the camera to each box:
// through the doors, also into a later room of the same tile; not past a wall or a closed
// gate; boxes beyond the data without a walk; the frustum test when asked for.
TEST(RayCaster, BoxReachability) {
    struct Case {
        const char* what;
        bool gateShut, testFrustum;
        std::vector<u32> expected;
    };
    const Case cases[] = {
        {"doors open", false, false, {0, 2, 3}},
        {"gate closed", true, false, {2, 3}},
        {"in the frustum only", false, true, {0, 2}},
    };
    const QueryBox boxes[4] = {
        {{34, 4.5f, 1}, {35, 5.5f, 2}, 0, 0},  // room 3, seen along the doors
        {{11, 0.5f, 1}, {12, 1.5f, 2}, 0, 0},  // room 1, behind the wall beside the door
        {{45, 4, 1}, {46, 6, 2}, 0, 0},        // beyond the data
        {{0.5f, 4, 1}, {1, 6, 2}, 0, 0},       // room 0, behind the camera
    };
    for (const Case& c : cases) {
        Corridor corridor;
        QueryFixture fixture(corridor.world);
        Query& q = fixture.query();
        const u32 closed = 0;
        q.setGateBits(c.gateShut ? &closed : nullptr);
        CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
        q.begin();
        const SimdFrustum frustum(camera);
        ObjectList listed(4);
        {
            RayCaster caster(q, frustum.getPosition(), &frustum);
            EXPECT_EQ(ERROR_OK, caster.boxReachability(*listed.list(), boxes, 4, c.testFrustum)) << c.what;
            ObjectList none(4);
            EXPECT_EQ(ERROR_OK, caster.boxReachability(*none.list(), boxes, 0, false)) << c.what;
            EXPECT_TRUE(none.values().empty());
        }
        q.end();
        EXPECT_EQ(c.expected, listed.values()) << c.what;
    }
    Corridor corridor;
    QueryFixture fixture(corridor.world);
    RayCaster outside(fixture.query(), Vector3(-5, 5, 2), nullptr);
    ObjectList listed(4);
    EXPECT_EQ(ERROR_OUTSIDE, outside.boxReachability(*listed.list(), boxes, 4, false));
    EXPECT_TRUE(listed.values().empty());
}

} // namespace
} // namespace Kavro::Test
