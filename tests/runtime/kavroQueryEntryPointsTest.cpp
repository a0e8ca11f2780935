#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"

#include <gtest/gtest.h>

#include <xmmintrin.h>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;

// Rooms A | B | C along x through doors, with a PVS row per room over the objects: A sees
// objects 0 to 3, B and C see everything. Object 4 is behind the camera in A.
TomeWorld makeRoomsWorld() {
    PortalGrid grid(4, 1);
    grid.xFace(0, 0) = {GridFace::Door, 4, 6, 3};
    grid.xFace(1, 0) = {GridFace::Door, 4, 6, 3};
    grid.objects = {
        {{4, 4.5, 1}, {5, 5.5, 2}},   // A, in view
        {{14, 4.5, 1}, {16, 5.5, 2}}, // B, through the door
        {{11, 0.5, 1}, {12, 1.5, 2}}, // B, beside the door
        {{24, 4.5, 1}, {26, 5.5, 2}}, // C, through both doors
        {{0.5, 4.5, 1}, {1, 5.5, 2}}, // A, behind the camera
        {{35, 4.5, 1}, {36, 5.5, 2}}, // D, sealed off
    };
    TomeWorld world = grid.world();
    WorldTile& tile = world.tiles[0];
    tile.pvsFlags = 1;
    tile.leafGroup.assign(tile.leafCell.size(), 0);
    for (size_t l = 0; l < tile.leafCell.size(); ++l)
        tile.leafGroup[l] = tile.leafCell[l] == 0 ? 0 : 1;
    tile.rowObjects = {{0, 1, 3, 4}, {0, 1, 2, 3, 4, 5}};
    return world;
}

std::vector<u32> run(QueryFixture& f, u32 methods, const GridCamera& cam, i32* result = nullptr, u32 capacity = 6) {
    ObjectList objects(capacity);
    const CameraTransform camera = makeCamera(cam);
    const i32 r = f.query().queryVisibility(methods, objects.list(), nullptr, &camera);
    if (result != nullptr)
        *result = r;
    return objects.values();
}

TEST(QueryEntryPoints, MethodsCombine) {
    QueryFixture f(makeRoomsWorld());
    const GridCamera inA = lookingAlong(2, 5, 2, 1, 0);
    struct Case {
        const char* what;
        u32 methods;
        std::vector<u32> expected;
    };
    const Case cases[] = {
        {"no method: every object in the frustum", 0, {0, 1, 2, 3, 5}},
        {"PVS: the row in the frustum, in row order", METHOD_PVS, {0, 1, 3}},
        {"portals", METHOD_PORTALS, {0, 1, 3}},
        {"PVS and portals", METHOD_PVS | METHOD_PORTALS, {0, 1, 3}},
        {"rays", METHOD_RAYCAST, {0, 1, 3}},
        {"PVS and rays", METHOD_PVS | METHOD_RAYCAST, {0, 1, 3}},
        {"portals before rays", METHOD_PORTALS | METHOD_RAYCAST, {0, 1, 3}},
    };
    for (const Case& c : cases) {
        i32 result = -1;
        std::vector<u32> got = run(f, c.methods, inA, &result);
        if (c.methods & (METHOD_PORTALS | METHOD_RAYCAST))
            std::sort(got.begin(), got.end());
        EXPECT_EQ(c.expected, got) << c.what;
        EXPECT_EQ(ERROR_OK, result) << c.what;
        EXPECT_EQ(f.arenaTop(), f.arenaMark()) << c.what;
    }
}

TEST(QueryEntryPoints, FailuresFallBackToTheFrustum) {
    QueryFixture f(makeRoomsWorld());
    // Outside the data: every object in the frustum, whatever the method.
    for (u32 methods : {u32(METHOD_PVS), u32(METHOD_PORTALS), u32(METHOD_PVS | METHOD_PORTALS), u32(METHOD_RAYCAST),
                        u32(METHOD_PVS | METHOD_RAYCAST)}) {
        i32 result = -1;
        EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4, 5}), run(f, methods, lookingAlong(-10, 5, 2, 1, 0), &result)) << methods;
        EXPECT_EQ(ERROR_OUTSIDE, result) << methods;
    }
    // A list too short for the answer: what fits, and the failure said.
    i32 result = -1;
    EXPECT_EQ(2u, run(f, 0, lookingAlong(2, 5, 2, 1, 0), &result, 2).size());
    EXPECT_EQ(ERROR_CAPACITY, result);
}

TEST(QueryEntryPoints, BoxesFollowThePortalsOrTheFrustum) {
    QueryFixture f(makeRoomsWorld());
    std::vector<QueryBox> boxes(4);
    auto set = [&](u32 i, Vector3 min, Vector3 max) {
        for (u32 a = 0; a < 3; ++a)
            boxes[i].min[a] = min[a], boxes[i].max[a] = max[a];
    };
    set(0, {14, 4.5, 1}, {15, 5.5, 2});  // B through the door
    set(1, {11, 0.5, 1}, {12, 1.5, 2});  // B beside the door
    set(2, {45, 4, 1}, {46, 6, 2});      // beyond the data, in view
    set(3, {-20, 4, 1}, {-19, 6, 2});    // beyond the data, behind
    f.query().setBoxes(boxes.data(), 4);
    const CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
    struct Case {
        u32 methods;
        std::vector<u32> expected;
    };
    for (const Case& c : {Case{METHOD_PORTALS, {0, 2}}, Case{0, {0, 1, 2}}}) {
        ObjectList list(4);
        EXPECT_EQ(ERROR_OK, f.query().queryVisibility(c.methods, nullptr, list.list(), &camera));
        std::vector<u32> got = list.values();
        std::sort(got.begin(), got.end());
        EXPECT_EQ(c.expected, got) << c.methods;
    }
    // The culler cannot run (camera outside): boxes fall back to the frustum too.
    const CameraTransform outside = makeCamera(lookingAlong(-10, 5, 2, 1, 0));
    ObjectList list(4);
    EXPECT_EQ(ERROR_OUTSIDE, f.query().queryVisibility(METHOD_PORTALS, nullptr, list.list(), &outside));
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), list.values());
}

TEST(QueryEntryPoints, PointQueriesAndRequests) {
    QueryFixture f(makeRoomsWorld());
    Query& q = f.query();
    const Vector3 inA(2, 5, 2), outside(-3, 5, 2);
    ObjectList objects(6);
    EXPECT_EQ(ERROR_OK, q.queryFromPoint(METHOD_PVS, objects.list(), nullptr, &inA, 0.0f));
    EXPECT_EQ((std::vector<u32>{0, 1, 3, 4}), objects.values());
    EXPECT_EQ(ERROR_OUTSIDE, q.queryFromPoint(METHOD_PVS, objects.list(), nullptr, &outside, 0.0f));
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4, 5}), objects.values());
    ObjectList boxes(4);
    EXPECT_EQ(ERROR_UNSUPPORTED, q.queryFromPoint(METHOD_PVS, objects.list(), boxes.list(), &inA, 2.5f));
    // Nothing asked for: 3 before the bracket.
    const CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
    EXPECT_EQ(ERROR_EMPTY, q.queryVisibility(METHOD_PVS, nullptr, nullptr, &camera));
    EXPECT_EQ(ERROR_EMPTY, q.queryPoint(METHOD_PVS, nullptr, nullptr, &inA));
}

// The floating-point state the caller set comes back from every entry point, early
// returns included, also with an exception unmasked.
TEST(QueryEntryPoints, MxcsrIsRestored) {
    QueryFixture f(makeRoomsWorld());
    Query& q = f.query();
    const unsigned saved = _mm_getcsr();
    const unsigned callers = (saved & ~0x0800u) | 0x6000u; // overflow unmasked, round toward zero
    const CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
    const CameraTransform outside = makeCamera(lookingAlong(-10, 5, 2, 1, 0));
    const Vector3 point(2, 5, 2);
    ObjectList objects(6);
    auto check = [&](const char* what, auto&& call) {
        _mm_setcsr(callers);
        call();
        const unsigned after = _mm_getcsr() & ~0x3Fu; // sticky flags aside
        _mm_setcsr(saved);
        EXPECT_EQ(callers & ~0x3Fu, after) << what;
    };
    for (u32 methods : {0u, 1u, 2u, 3u, 4u}) {
        check("visibility", [&] { q.queryVisibility(methods, objects.list(), nullptr, &camera); });
        check("visibility outside", [&] { q.queryVisibility(methods, objects.list(), nullptr, &outside); });
    }
    check("nothing asked", [&] { q.queryVisibility(1, nullptr, nullptr, &camera); });
    check("point", [&] { q.queryPoint(1, objects.list(), nullptr, &point); });
    check("radius", [&] { q.queryFromPoint(1, objects.list(), nullptr, &point, 2.0f); });
}

} // namespace
} // namespace Kavro::Test

namespace Kavro::Test {
namespace {

// More objects than the arena has bit vectors for: the methods cannot take their working
// memory, and the answer falls back to every object in the frustum.
TEST(QueryEntryPoints, ArenaExhaustionFallsBack) {
    PortalGrid grid(2, 1);
    grid.xFace(0, 0) = {GridFace::Open, 0, 0, 0};
    TomeWorld world = grid.world();
    const u32 count = 200000;
    world.objects.resize(count);
    for (u32 o = 0; o < count; ++o) {
        const f32 x = o % 2 == 0 ? 12.0f : 0.5f; // in view / behind the camera
        world.objects[o] = {o, {x, 4, 1}, {x + 0.5f, 5, 2}};
    }
    // Rows over clusters only: every object counts as potentially visible.
    world.tiles[0].pvsFlags = 2;
    world.tiles[0].leafGroup.assign(world.tiles[0].leafCell.size(), 0);
    world.tiles[0].rowClusters = {{0}};
    QueryFixture f(world);
    std::vector<u32> expected;
    for (u32 o = 0; o < count; o += 2)
        expected.push_back(o);
    i32 result = -1;
    EXPECT_EQ(expected, run(f, METHOD_PVS | METHOD_PORTALS, lookingAlong(2, 5, 2, 1, 0), &result, count));
    EXPECT_EQ(ERROR_CAPACITY, result);
    EXPECT_EQ(f.arenaTop(), f.arenaMark());
}

} // namespace
} // namespace Kavro::Test
