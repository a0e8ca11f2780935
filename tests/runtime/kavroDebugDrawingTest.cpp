/*
 * Checks what the debug drawing hands to a renderer, using renderers that record the calls instead
 * of drawing. A query forwards a shape only if a renderer is set and its mask shares a bit with
 * the shape's flag, and most tests here vary that mask. A small world of four leaves serves the
 * tests that draw cells and visibility groups; the coverage tests use an identity matrix so that
 * grid positions can be read off in clip space. The box face helpers are checked directly, without
 * a query.
 */
#include "kavroBoxFaces.hpp"
#include "kavroCellVisualizer.hpp"
#include "kavroCoverageDrawing.hpp"
#include "kavroDebugRenderer.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRecordingRenderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <memory>
#include <string>
#include <tuple>
#include <vector>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;
using Runtime::Vector4;
using Runtime::Vector3;
using Runtime::Matrix4x4;

// Overrides only line: the interface's defaults turn the other shapes into lines.
class LineRenderer : public DebugRenderer {
public:
    void line(const Vector3& a, const Vector3& b, const Vector4&) override { lines.push_back({a, b}); }
    std::vector<std::pair<Vector3, Vector3>> lines;
};

// Declared early because the flag test below needs a world before the definition appears.
TomeWorld makeGroupWorld();

void expectNear(const Vector3& expected, const Vector3& actual, const char* what) {
    for (u32 k = 0; k < 3; ++k)
        EXPECT_NEAR(expected[k], actual[k], 1e-5f) << what << " axis " << k;
}

TEST(DebugRenderer, DefaultShapesAreLines) {
    LineRenderer r;
    const Vector3 lo(0, 1, 2), hi(10, 11, 12);
    const Vector4 white(1, 1, 1, 1);
    r.box(lo, hi, white);
    // Four edges along x at (y, z) = (min,min), (max,min), (min,max), (max,max); then along y
    // at (x, z) = (min,min), (min,max), (max,min), (max,max); then along z likewise in (x, y).
    const std::pair<Vector3, Vector3> kEdges[12] = {
        {{0, 1, 2}, {10, 1, 2}},   {{0, 11, 2}, {10, 11, 2}}, {{0, 1, 12}, {10, 1, 12}}, {{0, 11, 12}, {10, 11, 12}},
        {{0, 1, 2}, {0, 11, 2}},   {{0, 1, 12}, {0, 11, 12}}, {{10, 1, 2}, {10, 11, 2}}, {{10, 1, 12}, {10, 11, 12}},
        {{0, 1, 2}, {0, 1, 12}},   {{0, 11, 2}, {0, 11, 12}}, {{10, 1, 2}, {10, 1, 12}}, {{10, 11, 2}, {10, 11, 12}},
    };
    // The order of the lines is checked as well as their ends, so a change in the order in which
    // box emits its edges fails here.
    ASSERT_EQ(12u, r.lines.size());
    for (u32 i = 0; i < 12; ++i) {
        EXPECT_EQ(kEdges[i].first, r.lines[i].first) << "edge " << i;
        EXPECT_EQ(kEdges[i].second, r.lines[i].second) << "edge " << i;
    }
    r.lines.clear();
    const Vector3 q[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    r.quad(q[0], q[1], q[2], q[3], white);
    ASSERT_EQ(4u, r.lines.size());
    for (u32 i = 0; i < 4; ++i) {
        EXPECT_EQ(q[i], r.lines[i].first);
        // The modulo closes the outline: the fourth line runs from corner 3 back to corner 0.
        EXPECT_EQ(q[(i + 1) % 4], r.lines[i].second);
    }
    r.lines.clear();
    // A point becomes a line of no length, with both ends at the same place.
    r.point(q[2], white);
    ASSERT_EQ(1u, r.lines.size());
    EXPECT_EQ(q[2], r.lines[0].first);
    EXPECT_EQ(q[2], r.lines[0].second);
    EXPECT_EQ(nullptr, r.getTome());
}

TEST(DebugRenderer, QueryDrawsOnlyUnderItsFlag) {
    struct Case {
        bool renderer;
        u32 mask, flag;
        bool drawn;
    };
    // The mask and the flag need one bit in common. Mask 6 is 2 + 4, so flag 4 draws; masks 1 and
    // 16 share nothing with flags 2 and 8. Without a renderer even the full mask 31 draws nothing.
    const Case kCases[] = {
        {false, 31, 1, false}, {true, 0, 1, false}, {true, 1, 1, true},   {true, 1, 2, false},
        {true, 6, 4, true},    {true, 31, 16, true}, {true, 16, 8, false}, {true, 8, 8, true},
    };
    QueryFixture fixture(makeGroupWorld());
    Query& q = fixture.query();
    for (const Case& c : kCases) {
        RecordingRenderer r;
        // The renderer lives for one round only, so each round has to set its own before the query
        // draws again.
        q.setDebugRenderer(c.renderer ? &r : nullptr, c.mask);
        const Vector3 a(1, 2, 3), b(4, 5, 6);
        const Vector4 colour(0.25f, 0.5f, 0.75f, 1);
        q.drawLine(a, b, colour, c.flag);
        q.drawPoint(a, colour, c.flag);
        q.drawBox(a, b, colour, c.flag);
        q.drawQuad(a, b, a, b, colour, c.flag);
        const std::string what = "mask " + std::to_string(c.mask) + " flag " + std::to_string(c.flag);
        if (!c.drawn) {
            EXPECT_TRUE(r.drawings.empty()) << what;
            continue;
        }
        ASSERT_EQ(4u, r.drawings.size()) << what;
        // The recorded kinds show that each call reached its own shape and that the order of the
        // calls was kept.
        EXPECT_EQ(std::string("lpbq"), std::string({r.drawings[0].kind, r.drawings[1].kind, r.drawings[2].kind,
                                                    r.drawings[3].kind}));
        for (const Drawing& d : r.drawings)
            EXPECT_EQ(colour, d.colour) << what;
        EXPECT_EQ(a, r.drawings[2].points[0]);
        EXPECT_EQ(b, r.drawings[2].points[1]);
    }
    // The last round's renderer is already out of scope, so it is detached before the query is
    // asked for anything more.
    q.setDebugRenderer(nullptr, 0);
    EXPECT_EQ(nullptr, q.getDebugTome());
}

TEST(DebugRenderer, ColoursArePerIndexAndOpaque) {
    const Vector4 first = debugColor(0);
    EXPECT_NEAR(0.981333f, first.x, 1e-5f);
    EXPECT_NEAR(0.452691f, first.y, 1e-5f);
    EXPECT_NEAR(0.993643f, first.z, 1e-5f);
    EXPECT_EQ(1.0f, first.w);
    // The colour must depend on the index alone, up to the largest 32-bit value, with each channel
    // at least 0 and below 1.
    for (u32 i : {0u, 1u, 7u, 1000u, 0xFFFFFFFFu}) {
        const Vector4 c = debugColor(i);
        EXPECT_EQ(c, debugColor(i)) << "the same index gives the same colour";
        EXPECT_EQ(1.0f, c.w);
        for (u32 k = 0; k < 3; ++k) {
            EXPECT_GE(c[k], 0.0f);
            EXPECT_LT(c[k], 1.0f);
        }
    }
    EXPECT_NE(debugColor(1), debugColor(2));
}

// One tile of four leaves (split x, then y) holding cells 0 to 3; leaves 0 and 3 share PVS
// group 0, leaf 1 has group 1, leaf 2 none. Cell k is cluster k.
TomeWorld makeGroupWorld() {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {8, 8, 8}};
    WorldTile tile;
    tile.tree = WorldTree::grid({0, 1});
    tile.cells.resize(4);
    tile.leafCell = {0, 1, 2, 3};
    tile.clusterFirstCell = {0, 1, 2, 3};
    tile.pvsFlags = 3;
    // The index is the leaf and -1 means no group. The row lists below are indexed by group:
    // clusters 0 and 3 in row 0 are those of the two leaves in group 0.
    tile.leafGroup = {0, 1, -1, 0};
    tile.rowObjects = {{0, 1}, {1}};
    tile.rowClusters = {{0, 3}, {1}};
    world.tiles.push_back(tile);
    for (u32 o = 0; o < 2; ++o)
        world.objects.push_back({100 + o, {1, 1, 1}, {2, 2, 2}});
    world.clusters.resize(4);
    return world;
}

std::vector<WorldBox> leafBoxes(const TomeWorld& world) { return world.tiles[0].tree.leafBoxes(world.bounds); }

// The boxes drawn, which must all be white.
std::vector<std::pair<Vector3, Vector3>> whiteBoxes(const RecordingRenderer& r) {
    std::vector<std::pair<Vector3, Vector3>> boxes;
    for (const Drawing& d : r.drawings) {
        EXPECT_EQ('b', d.kind);
        EXPECT_EQ(Vector4(1, 1, 1, 1), d.colour);
        boxes.push_back({d.points[0], d.points[1]});
    }
    // Sorting makes the comparison independent of the drawing order. The lower x and y are enough
    // as a key, because the tree is split along x and y only and no two leaves share both.
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.x, a.first.y) < std::tie(b.first.x, b.first.y);
    });
    return boxes;
}

// Builds the expected boxes with the same sort key as whiteBoxes, so that the two lists can be
// compared element by element. Coordinates are compared exactly, without a tolerance.
std::vector<std::pair<Vector3, Vector3>> boxesOf(const TomeWorld& world, std::vector<u32> leaves) {
    std::vector<std::pair<Vector3, Vector3>> boxes;
    for (u32 leaf : leaves)
        boxes.push_back({leafBoxes(world)[leaf].min, leafBoxes(world)[leaf].max});
    std::sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) {
        return std::tie(a.first.x, a.first.y) < std::tie(b.first.x, b.first.y);
    });
    return boxes;
}

TEST(CellVisualizer, DrawsTheCellsLeavesUnderTheLeafFlag) {
    const TomeWorld world = makeGroupWorld();
    QueryFixture fixture(world);
    Query& q = fixture.query();
    const TomeTile& tile = *q.getTile(0);
    struct Case {
        u32 mask;
        i32 cell;
        std::vector<u32> leaves;
    };
    // The leaf flag is bit 1: mask 30 has the four bits above it and draws nothing. Cell 9 does
    // not exist in this world and gives an empty drawing, not an error.
    const Case kCases[] = {{1, 2, {2}}, {31, 0, {0}}, {1, 9, {}}, {0, 2, {}}, {30, 2, {}}};
    for (const Case& c : kCases) {
        RecordingRenderer r;
        q.setDebugRenderer(&r, c.mask);
        CellVisualizer(q, tile, c.cell).run();
        EXPECT_EQ(boxesOf(world, c.leaves), whiteBoxes(r)) << "mask " << c.mask << " cell " << c.cell;
    }
}

TEST(PvsGroupLines, PointQueryDrawsItsGroupsLeaves) {
    const TomeWorld world = makeGroupWorld();
    QueryFixture fixture(world);
    Query& q = fixture.query();
    struct Case {
        u32 mask;
        u32 leaf;
        std::vector<u32> leaves;
    };
    // Leaf 0 is in group 0 with leaf 3; leaf 2 has no group: no query result, no drawing.
    const Case kCases[] = {{1, 0, {0, 3}}, {1, 1, {1}}, {31, 3, {0, 3}}, {1, 2, {}}, {0, 0, {}}, {16, 0, {}}};
    for (const Case& c : kCases) {
        RecordingRenderer r;
        q.setDebugRenderer(&r, c.mask);
        const WorldBox box = leafBoxes(world)[c.leaf];
        // The middle of the leaf keeps the point away from the split planes, so there is no doubt
        // which leaf holds it.
        const Vector3 p = (box.min + box.max) * 0.5f;
        ObjectList objects(2);
        q.queryPoint(METHOD_PVS, objects.list(), nullptr, &p);
        EXPECT_EQ(boxesOf(world, c.leaves), whiteBoxes(r)) << "mask " << c.mask << " leaf " << c.leaf;
        // The query must give back the arena memory it took, whether or not it found a group or
        // drew anything.
        EXPECT_EQ(fixture.arenaTop(), fixture.arenaMark());
    }
    q.setDebugRenderer(nullptr, 0);
}

// Unlike a point query, a cluster query draws only the cluster's own leaves. Cluster 0 gives leaf
// 0 but not leaf 3, although both are in group 0; cluster 2 has a leaf without a group and draws
// nothing. Mask 15 has all lower bits and still lacks the cell flag 16.
TEST(PvsGroupLines, ClusterQueryDrawsLeavesWithGroupsUnderTheCellFlag) {
    const TomeWorld world = makeGroupWorld();
    QueryFixture fixture(world);
    Query& q = fixture.query();
    struct Case {
        u32 mask;
        i32 cluster;
        std::vector<u32> leaves;
    };
    const Case kCases[] = {{16, 0, {0}}, {16, 3, {3}}, {16, 2, {}}, {15, 0, {}}, {0, 3, {}}};
    for (const Case& c : kCases) {
        RecordingRenderer r;
        q.setDebugRenderer(&r, c.mask);
        ObjectList objects(2);
        q.queryClusterPvs(METHOD_PVS, objects.list(), nullptr, u32(c.cluster));
        EXPECT_EQ(boxesOf(world, c.leaves), whiteBoxes(r)) << "mask " << c.mask << " cluster " << c.cluster;
    }
    q.setDebugRenderer(nullptr, 0);
}

Matrix4x4 identityMatrix() {
    Matrix4x4 m;
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = 0; j < 4; ++j)
            m.at(i, j) = i == j ? 1.0f : 0.0f;
    return m;
}

TEST(CoverageDrawing, RectangleQuadSpansItsPixelsInClipSpace) {
    QueryFixture fixture(makeGroupWorld());
    Query& q = fixture.query();
    RecordingRenderer r;
    q.setDebugRenderer(&r, Query::DEBUG_COVERAGE);
    // Through the identity the quad is the rectangle itself in clip space; x from the
    // rectangle's columns, y from its rows, 0 and 127 at the screen's edges.
    const i32 whole[4] = {0, 0, 127, 127};
    drawCoverageRect(q, identityMatrix(), whole, 0.5f);
    const i32 part[4] = {10, 20, 30, 40};
    Matrix4x4 doubled = identityMatrix();
    // Halving by w applies to the depth too, so the second quad is expected at z = 0.25.
    doubled.at(3, 3) = 2.0f;  // w = 2: every point halves
    drawCoverageRect(q, doubled, part, 0.5f);
    ASSERT_EQ(2u, r.drawings.size());
    EXPECT_EQ(kCoverageRectColour, r.drawings[0].colour);
    // The corners run (x0, y0), (x0, y1), (x1, y1), (x1, y0), so that neighbours in the list share
    // an edge.
    const Vector3 kWhole[4] = {{-1, -1, 0.5f}, {-1, 1, 0.5f}, {1, 1, 0.5f}, {1, -1, 0.5f}};
    for (u32 k = 0; k < 4; ++k)
        expectNear(kWhole[k], r.drawings[0].points[k], "whole grid");
    // Column c maps to c / 63.5 - 1, which takes 0 to -1 and 127 to 1. Column 10 gives about
    // -0.843.
    const f32 x0 = 10 / 63.5f - 1, y0 = 20 / 63.5f - 1, x1 = 30 / 63.5f - 1, y1 = 40 / 63.5f - 1;
    const Vector3 kPart[4] = {{x0, y0, 0.5f}, {x0, y1, 0.5f}, {x1, y1, 0.5f}, {x1, y0, 0.5f}};
    for (u32 k = 0; k < 4; ++k)
        expectNear(kPart[k] * 0.5f, r.drawings[1].points[k], "part, w = 2");
    q.setDebugRenderer(&r, Query::DEBUG_PORTALS);
    drawCoverageRect(q, identityMatrix(), whole, 0.5f);
    // The renderer still holds the two earlier quads, so an unchanged count means that the third
    // call drew nothing.
    EXPECT_EQ(2u, r.drawings.size()) << "nothing without the coverage flag";
    q.setDebugRenderer(nullptr, 0);
}

TEST(CoverageDrawing, OpenPixelLineGoesToTheFirstOpenPixel) {
    QueryFixture fixture(makeGroupWorld());
    Query& q = fixture.query();
    auto coverage = std::make_unique<CoverageBuffer>();
    coverage->fill(0);
    const Vector3 camera(3, 4, 5);
    struct Case {
        std::vector<std::pair<i32, i32>> open;
        std::array<i32, 4> rect;
        bool drawn;
        i32 x, y;
    };
    // Rows from the lowest, in a row columns from the lowest.
    const Case kCases[] = {
        {{}, {0, 0, 127, 127}, false, 0, 0},
        {{{5, 9}, {7, 8}}, {0, 0, 127, 127}, true, 7, 8},
        {{{5, 9}, {7, 8}}, {0, 9, 127, 127}, true, 5, 9},
        {{{5, 9}, {7, 8}}, {0, 0, 4, 127}, false, 0, 0},
        {{{0, 0}}, {-50, -50, 500, 500}, true, 0, 0},
    };
    for (const Case& c : kCases) {
        coverage->fill(0);
        // Only the unconditional increment can open these pixels, because the fill has just closed
        // all of them.
        for (auto [x, y] : c.open)
            coverage->incrementRect({x, y, x, y});
        RecordingRenderer r;
        q.setDebugRenderer(&r, Query::DEBUG_COVERAGE);
        drawOpenPixelLine(q, *coverage, identityMatrix(), camera, c.rect.data(), 0.25f);
        if (!c.drawn) {
            EXPECT_TRUE(r.drawings.empty());
            continue;
        }
        ASSERT_EQ(1u, r.drawings.size());
        EXPECT_EQ('l', r.drawings[0].kind);
        EXPECT_EQ(kOpenPixelLineColour, r.drawings[0].colour);
        EXPECT_EQ(camera, r.drawings[0].points[0]);
        // The end point is the pixel's grid position in clip space at the depth passed in; the
        // identity matrix leaves it unchanged.
        expectNear({gridToClip(c.x), gridToClip(c.y), 0.25f}, r.drawings[0].points[1], "open pixel");
    }
    q.setDebugRenderer(nullptr, 0);
}

TEST(BoxFaces, CornersAndCollapse) {
    const Box box({0, 1, 2}, {10, 11, 12});
    const Vector3 lo = box.min, hi = box.max;
    // Each face's corners lie on its plane, in the order of the corner table.
    const u8 kCorners[6][4] = {{0, 4, 6, 2}, {0, 1, 5, 4}, {0, 2, 3, 1}, {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 5, 7, 6}};
    for (u32 face = 0; face < 6; ++face) {
        Vector3 out[4];
        getBoxFaceCorners(box, face, out);
        for (u32 k = 0; k < 4; ++k) {
            const u8 c = kCorners[face][k];
            EXPECT_EQ(Vector3((c & 1) ? hi.x : lo.x, (c & 2) ? hi.y : lo.y, (c & 4) ? hi.z : lo.z), out[k]);
            // Faces 0 to 2 lie on the minimum of x, y and z, faces 3 to 5 on the maximum of the
            // same axes.
            const u32 axis = face % 3;
            EXPECT_EQ(face < 3 ? lo[axis] : hi[axis], out[k][axis]) << "face " << face;
        }
    }
    struct Case {
        u32 i;
        Vector3 min, max;
    };
    // Collapsing uses the face numbering: below 3 the maximum of the axis is moved to the minimum,
    // from 3 on the minimum to the maximum. For 4, min.y goes from 1 to 11 and the box becomes its
    // upper y face.
    const Case kCases[] = {
        {0, {0, 1, 2}, {0, 11, 12}},  {1, {0, 1, 2}, {10, 1, 12}},  {2, {0, 1, 2}, {10, 11, 2}},
        {3, {10, 1, 2}, {10, 11, 12}}, {4, {0, 11, 2}, {10, 11, 12}}, {5, {0, 1, 12}, {10, 11, 12}},
    };
    for (const Case& c : kCases) {
        Box b = box;
        collapseBoxAxis(b, c.i);
        EXPECT_EQ(c.min, b.min) << c.i;
        EXPECT_EQ(c.max, b.max) << c.i;
    }
}

} // namespace
} // namespace Kavro::Test
