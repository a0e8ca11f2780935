#include "kavroCellVisualizer.hpp"
#include "kavroCoverageDrawing.hpp"
#include "kavroPortalPathVisualizer.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRecordingRenderer.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;
using Runtime::Vector3;
using Runtime::Vector4;

// Rooms A | B | C along x through aligned doors (y 4 to 6, z 0 to 3) at x = 10 and 20; one
// object in each room and one in B beside the door, out of sight.
PortalGrid rooms() {
    PortalGrid grid(4, 1);
    grid.xFace(0, 0) = {GridFace::Door, 4, 6, 3};
    grid.xFace(1, 0) = {GridFace::Door, 4, 6, 3};
    grid.objects = {{{4, 4.5, 1}, {5, 5.5, 2}}, {{14, 4.5, 1}, {16, 5.5, 2}}, {{24, 4.5, 1}, {26, 5.5, 2}},
                    {{11, 0.5, 1}, {12, 1.5, 2}}};
    return grid;
}

struct CullResult {
    std::vector<u32> objects, boxes;
    RecordingRenderer renderer;
};

// The portal method from (2, 5, 2) looking +x, with one box in B in view and one beyond the
// data in view, drawn under mask (no renderer with mask ~0).
CullResult cull(u32 mask) {
    QueryFixture fixture(rooms().world());
    Query& q = fixture.query();
    CullResult run;
    if (mask != ~0u)
        q.setDebugRenderer(&run.renderer, mask);
    QueryBox boxes[2] = {{{14, 4.6f, 1}, {15, 5.4f, 2}, 0, 0}, {{45, 4, 1}, {46, 6, 2}, 0, 0}};
    q.setBoxes(boxes, 2);
    ObjectList objects(4), boxList(2);
    const CameraTransform camera = makeCamera(lookingAlong(2, 5, 2, 1, 0));
    EXPECT_EQ(ERROR_OK, q.queryVisibility(METHOD_PORTALS, objects.list(), boxList.list(), &camera));
    run.objects = objects.values();
    run.boxes = boxList.values();
    EXPECT_EQ(fixture.arenaTop(), fixture.arenaMark());
    return run;
}

std::vector<Drawing> withColour(const RecordingRenderer& r, char kind, const Vector4& colour) {
    std::vector<Drawing> out;
    for (const Drawing& d : r.drawings)
        if (d.kind == kind && d.colour == colour)
            out.push_back(d);
    return out;
}

// Each flag gets its drawings and no other: the camera cell's leaves, the doors crossed, a
// line to each object reported and a rectangle for each box reported; nothing for the
// object-box and cell-box flags or mask 0. Drawing changes nothing of the answer.
TEST(PortalCullerDrawing, EachFlagDrawsItsPart) {
    const CullResult plain = cull(~0u);
    EXPECT_EQ((std::vector<u32>{0, 1, 2}), plain.objects);
    EXPECT_EQ((std::vector<u32>{0, 1}), plain.boxes);
    const Vector3 camera(2, 5, 2);
    for (u32 mask : {0u, 1u, 2u, 4u, 8u, 16u, 31u}) {
        const CullResult run = cull(mask);
        const std::string what = "mask " + std::to_string(mask);
        EXPECT_EQ(plain.objects, run.objects) << what;
        EXPECT_EQ(plain.boxes, run.boxes) << what;
        const std::vector<Drawing> leaves = withColour(run.renderer, 'b', kLeafBoxColour);
        const std::vector<Drawing> doors = withColour(run.renderer, 'q', kPortalQuadColour);
        const std::vector<Drawing> lines = withColour(run.renderer, 'l', kOpenPixelLineColour);
        const std::vector<Drawing> rects = withColour(run.renderer, 'q', kCoverageRectColour);
        EXPECT_EQ(leaves.size() + doors.size() + lines.size() + rects.size(), run.renderer.drawings.size()) << what;
        // The camera's room is one leaf.
        ASSERT_EQ((mask & 1) ? 1u : 0u, leaves.size()) << what;
        if (!leaves.empty()) {
            EXPECT_EQ(Vector3(0, 0, 0), leaves[0].points[0]);
            EXPECT_EQ(Vector3(10, 10, 4), leaves[0].points[1]);
        }
        // The doors into B and C, in the order they are crossed, corner for corner.
        ASSERT_EQ((mask & 2) ? 2u : 0u, doors.size()) << what;
        for (size_t d = 0; d < doors.size(); ++d) {
            const f32 x = 10.0f * f32(d + 1);
            const Vector3 corners[4] = {{x, 6, 3}, {x, 6, 0}, {x, 4, 0}, {x, 4, 3}};
            for (u32 k = 0; k < 4; ++k)
                for (u32 a = 0; a < 3; ++a)
                    EXPECT_NEAR(corners[k][a], doors[d].points[k][a], 1e-3f) << what << " door " << d << " corner " << k;
        }
        // A line from the camera into the view per object, a rectangle per box, in front.
        ASSERT_EQ((mask & 4) ? plain.objects.size() : 0u, lines.size()) << what;
        ASSERT_EQ((mask & 4) ? plain.boxes.size() : 0u, rects.size()) << what;
        for (const Drawing& line : lines) {
            EXPECT_EQ(camera, line.points[0]) << what;
            EXPECT_GT(line.points[1].x, camera.x) << what;
        }
        for (const Drawing& rect : rects)
            for (const Vector3& p : rect.points)
                EXPECT_GT(p.x, camera.x) << what;
    }
}

} // namespace
} // namespace Kavro::Test
