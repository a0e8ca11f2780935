/*
 * Grid coordinates are mapped to clip space with gridToClip, carried to the world through the
 * inverse matrix and passed to the query's drawing calls. Both drawing functions return before any
 * of that work when the coverage flag is off.
 */
#include "kavroCoverageDrawing.hpp"

namespace Kavro::Runtime {

Vector3 unprojectClipPoint(const Matrix4x4& clipToWorld, f32 x, f32 y, f32 depth) {
    const Vector4 p = transform(clipToWorld, Vector4(x, y, depth, 1.0f));
    // The inverse matrix yields homogeneous coordinates, so the result must be divided by its w to
    // become a world point.
    const f32 inverseW = 1.0f / p.w;
    return {p.x * inverseW, p.y * inverseW, p.z * inverseW};
}

void drawCoverageRect(Query& query, const Matrix4x4& clipToWorld, const i32 rect[4], f32 depth) {
    if (!query.isDrawing(Query::DEBUG_COVERAGE))
        return;
    const f32 x0 = gridToClip(rect[0]), y0 = gridToClip(rect[1]);
    const f32 x1 = gridToClip(rect[2]), y1 = gridToClip(rect[3]);
    // Corners run around the outline, (x0, y0), (x0, y1), (x1, y1), (x1, y0), so that consecutive
    // ones share a side and no side is a diagonal.
    query.drawQuad(unprojectClipPoint(clipToWorld, x0, y0, depth), unprojectClipPoint(clipToWorld, x0, y1, depth),
                   unprojectClipPoint(clipToWorld, x1, y1, depth), unprojectClipPoint(clipToWorld, x1, y0, depth),
                   kCoverageRectColour, Query::DEBUG_COVERAGE);
}

void drawOpenPixelLine(Query& query, const CoverageBuffer& coverage, const Matrix4x4& clipToWorld,
                       const Vector3& camera, const i32 rect[4], f32 depth) {
    if (!query.isDrawing(Query::DEBUG_COVERAGE))
        return;
    ScreenRect grid;
    if (!CoverageBuffer::clampToGrid(ScreenRect::fromArray(rect), grid))
        return;
    // Row by row, each from its lowest column.
    for (i32 y = grid.y0; y <= grid.y1; ++y) {
        for (i32 x = grid.x0; x <= grid.x1; ++x) {
            if (coverage.testPixel(x, y)) {
                query.drawLine(camera, unprojectClipPoint(clipToWorld, gridToClip(x), gridToClip(y), depth),
                               kOpenPixelLineColour, Query::DEBUG_COVERAGE);
                // One line per call: the first open pixel ends both loops.
                return;
            }
        }
    }
}

} // namespace Kavro::Runtime
