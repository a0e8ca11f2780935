#include "kavroPortalPathVisualizer.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRecordingRenderer.hpp"

#include <gtest/gtest.h>

#include <string>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;
using Runtime::Vector3;
using Runtime::Vector4;

// Four rooms along x through doors (y 3 to 7, z 0 to 3) at x = 10, 20, 30; object k in room
// k, object 4 in room 0 behind a camera looking +x, object 5 in room 1. One PVS group sees
// them all. The portal-graph section has the same rooms and doors; object 5 is referenced
// by rooms 1 and 3.
TomeWorld pathWorld() {
    PortalGrid grid(4, 1);
    for (i32 i = 0; i < 3; ++i)
        grid.xFace(i, 0) = {GridFace::Door, 3, 7, 3};
    for (i32 i = 0; i < 4; ++i)
        grid.objects.push_back({{10.0 * i + 4, 4.5, 1}, {10.0 * i + 6, 5.5, 2}});
    grid.objects.push_back({{0.5, 4.5, 1}, {1, 5.5, 2}});
    grid.objects.push_back({{14, 2, 1}, {15, 3, 2}});
    TomeWorld world = grid.world();
    WorldTile& tile = world.tiles[0];
    tile.pvsFlags = 1;
    tile.leafGroup.assign(tile.leafCell.size(), 0);
    tile.rowObjects = {{0, 1, 2, 3, 4, 5}};
    world.portalGraph = true;
    for (u32 i = 0; i < 4; ++i) {
        WorldGraphCell cell;
        cell.box = {{10.0f * i, 0, 0}, {10.0f * i + 10, 10, 4}};
        cell.references = {i};
        world.graphCells.push_back(cell);
    }
    world.graphCells[0].references.push_back(4);
    world.graphCells[1].references.push_back(5);
    world.graphCells[3].references.push_back(5);
    for (u32 i = 0; i < 3; ++i) {
        WorldGraphPortal door{i + 1, 0, 1, 10.0f * (i + 1), 3, 0, 7, 3};
        world.graphCells[i].portals.push_back(door);
        door.target = i;
        door.facing = 0;
        world.graphCells[i + 1].portals.push_back(door);
    }
    return world;
}

struct Expected {
    u32 flag;
    Drawing drawing;
};

const Vector4 kWhite(1, 1, 1, 1);

// What the PVS point query at (2, 5, 2) draws for the listed objects, in order.
std::vector<Expected> expectedDrawings(const TomeWorld& world, const std::vector<u32>& objects) {
    std::vector<Expected> out;
    for (const WorldBox& leaf : world.tiles[0].tree.leafBoxes(world.bounds))
        out.push_back({1, {'b', {leaf.min, leaf.max}, kWhite}});
    out.push_back({16, {'b', {{0.1f, 0.1f, 0.04f}, {9.9f, 9.9f, 3.96f}}, kStartCellColour}});
    const u32 roomOf[6] = {0, 1, 2, 3, 0, 1};
    for (u32 o : objects) {
        out.push_back({8, {'b', {world.objects[o].min, world.objects[o].max}, kPathObjectColour}});
        Vector3 previous(2, 5, 2);
        for (u32 door = 1; door <= roomOf[o]; ++door) {
            const f32 x = 10.0f * door;
            out.push_back({2, {'q', {{x, 3, 0}, {x, 3, 3}, {x, 7, 3}, {x, 7, 0}}, kPortalQuadColour}});
            const Vector3 centre(x, 5, 1.5f);
            out.push_back({4, {'l', {previous, centre}, kPathLineColour}});
            previous = centre;
        }
    }
    return out;
}

void expectSame(const std::vector<Expected>& expected, u32 mask, const RecordingRenderer& r, const std::string& what) {
    std::vector<Drawing> wanted;
    for (const Expected& e : expected)
        if (e.flag & mask)
            wanted.push_back(e.drawing);
    ASSERT_EQ(wanted.size(), r.drawings.size()) << what;
    for (size_t i = 0; i < wanted.size(); ++i) {
        EXPECT_EQ(wanted[i].kind, r.drawings[i].kind) << what << " drawing " << i;
        EXPECT_EQ(wanted[i].colour, r.drawings[i].colour) << what << " drawing " << i;
        ASSERT_EQ(wanted[i].points.size(), r.drawings[i].points.size()) << what << " drawing " << i;
        for (size_t k = 0; k < wanted[i].points.size(); ++k)
            for (u32 a = 0; a < 3; ++a)
                EXPECT_NEAR(wanted[i].points[k][a], r.drawings[i].points[k][a], 1e-5f)
                    << what << " drawing " << i << " point " << k;
    }
}

// Runs the PVS point query at (2, 5, 2) with a recording renderer; the query's block and
// the renderer's may differ.
RecordingRenderer pointQuery(const TomeWorld& bound, const TomeBytes* graph, u32 mask,
                             const std::vector<u32>& only = {}) {
    QueryFixture fixture(bound);
    Query& q = fixture.query();
    RecordingRenderer r(graph != nullptr ? graph->tome() : nullptr);
    q.setDebugRenderer(&r, mask);
    std::vector<u32> debugObjects = only;
    if (!only.empty())
        q.setDebugObjects(debugObjects.data(), i32(debugObjects.size()));
    ObjectList objects(6);
    const Vector3 point(2, 5, 2);
    EXPECT_EQ(ERROR_OK, q.queryPoint(METHOD_PVS, objects.list(), nullptr, &point));
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3, 4, 5}), objects.values());
    EXPECT_EQ(fixture.arenaTop(), fixture.arenaMark());
    return r;
}

// Each mask bit gets exactly its drawings: leaf boxes of the group, the start room, the
// object boxes, the doors crossed and the lines through their centres; mask 0 none, though
// the renderer is still asked for its Tome. Object 5 is drawn by its shorter path.
TEST(PortalPath, EachFlagDrawsItsPart) {
    const TomeWorld world = pathWorld();
    const TomeBytes graph = buildTome(world);
    const std::vector<Expected> expected = expectedDrawings(world, {0, 1, 2, 3, 4, 5});
    for (u32 mask : {0u, 1u, 2u, 4u, 8u, 16u, 31u}) {
        const RecordingRenderer r = pointQuery(world, &graph, mask);
        expectSame(expected, mask, r, "mask " + std::to_string(mask));
        EXPECT_EQ(1u, r.tomeRequests) << mask;
    }
    expectSame(expectedDrawings(world, {3}), 31, pointQuery(world, &graph, 31, {3, 9}), "debug objects");
}

// Without a section (no Tome from the renderer, version 3, a corrupt target, no room around
// the point) only the group's leaves are drawn.
TEST(PortalPath, NothingWithoutAUsableSection) {
    const TomeWorld world = pathWorld();
    const std::vector<Expected> leavesOnly = expectedDrawings(world, {});
    expectSame({leavesOnly.begin(), leavesOnly.end() - 1}, 31, pointQuery(world, nullptr, 31), "no Tome");
    struct Case {
        const char* what;
        void (*change)(TomeWorld&);
        void (*patch)(TomeBytes&);  // after building, or null
        bool malformed;             // the structure check refuses the block too
    };
    const Case cases[] = {
        {"version 3", [](TomeWorld& w) { w.version = 3; }, nullptr, false},
        {"portal into no cell", [](TomeWorld& w) { w.graphCells[2].portals[0].target = 9; }, nullptr, true},
        {"reference range past the end", [](TomeWorld&) {},
         [](TomeBytes& t) {
             // The first cell's references start past the k that are there.
             const u32 at = t.word(TomeLayout::kPortalGraphWord) / 4;
             const u32 portals = t.word(at);
             t.setWord(at + 1 + 6 * portals + 1 + 2, 100);
         },
         true},
        {"no room around the point", [](TomeWorld& w) { w.graphCells[0].box.min.z = 3; }, nullptr, false},
    };
    for (const Case& c : cases) {
        TomeWorld changed = world;
        c.change(changed);
        TomeBytes block = buildTome(changed);
        if (c.patch != nullptr)
            c.patch(block);
        EXPECT_EQ(c.malformed ? TOME_MALFORMED : TOME_OK, validateTomeStructure(block.tome())) << c.what;
        expectSame({leavesOnly.begin(), leavesOnly.end() - 1}, 31, pointQuery(world, &block, 31), c.what);
    }
}

// Through the visibility query the PVS step has the camera's frustum: an object behind the
// camera is neither drawn nor searched.
TEST(PortalPath, ObjectsOutsideTheFrustumAreSkipped) {
    const TomeWorld world = pathWorld();
    const TomeBytes graph = buildTome(world);
    QueryFixture fixture(world);
    Query& q = fixture.query();
    RecordingRenderer r(graph.tome());
    q.setDebugRenderer(&r, Query::DEBUG_OBJECT_BOXES);
    ObjectList objects(6);
    const CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
    EXPECT_EQ(ERROR_OK, q.queryVisibility(METHOD_PVS, objects.list(), nullptr, &camera));
    expectSame(expectedDrawings(world, {0, 1, 2, 3, 5}), Query::DEBUG_OBJECT_BOXES, r, "in view");
}

} // namespace
} // namespace Kavro::Test
