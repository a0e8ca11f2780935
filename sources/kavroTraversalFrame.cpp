// What every request's command stream starts with: the viewer and its frustum lines, and
// the debug line record they are drawn with.
#include "kavroTraversal.hpp"

#include "kavroCommandWriting.hpp"

namespace Kavro {

namespace {

// Puts the viewer record into the command stream first and then, when the frustum flag is set,
// turns the viewer's frustum into debug lines. The corners go through cameraToCell, so the lines
// lie in the cell's space. drawLine3D pairs each record in the line writer with a header in the
// command stream.
constexpr Vector4 kWhite(1, 1, 1, 1);
constexpr Vector4 kMarkerColours[3] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};

Vector3 lerp(const Vector3& a, const Vector3& b, f32 s) { return a * (1.0f - s) + b * s; }

} // namespace

void Traversal::beginFrame() {
    writeViewerRecord(m_commandWriter, m_viewer, m_viewerPadding);
    if (m_libraryFlags & kDrawFrustumFlag)
        drawFrustum();
}

void Traversal::drawFrustum() {
    const Frustum& f = m_viewer.frustum;
    const Matrix3x4& m = m_viewer.cameraToCell;
    // The side values hold at the near plane, so the far rectangle is the near one times far /
    // near: with near 1, far 100 and left -0.5, the far left is -50.
    const f32 s = f.far / f.near;
    const Vector3 c[8] = {
        transformPoint(m, {f.left, f.top, f.near}),
        transformPoint(m, {f.left, f.bottom, f.near}),
        transformPoint(m, {f.right, f.bottom, f.near}),
        transformPoint(m, {f.right, f.top, f.near}),
        transformPoint(m, {f.left * s, f.top * s, f.far}),
        transformPoint(m, {f.left * s, f.bottom * s, f.far}),
        transformPoint(m, {f.right * s, f.bottom * s, f.far}),
        transformPoint(m, {f.right * s, f.top * s, f.far}),
    };
    constexpr u8 kEdges[12][2] = {{0, 1}, {1, 2}, {2, 3}, {3, 0}, {4, 5}, {5, 6},
                                  {6, 7}, {7, 4}, {3, 7}, {2, 6}, {0, 4}, {1, 5}};
    for (const auto& e : kEdges)
        drawLine3D(kDrawFrustumFlag, c[e[0]], c[e[1]], kWhite);
    // A small marker of the near rectangle's orientation, just in front of it.
    const Vector3 p = lerp(c[0], c[1], 0.9f);
    const Vector3 q = lerp(c[3], c[2], 0.9f);
    const Vector3 r = lerp(p, q, 0.1f);
    const Vector3 mid = lerp(p, q, 0.5f);
    // Halfway up at a tenth of the width, so r to w runs up the rectangle while r to mid runs
    // across it.
    const Vector3 w = lerp(lerp(c[1], c[2], 0.1f), lerp(c[0], c[3], 0.1f), 0.5f);
    const Vector3 d = m.getColumn(2);
    // Both offsets grow with the frustum's depth; this smaller one lifts the marker off the near
    // rectangle.
    const Vector3 o1 = d * ((f.far - f.near) * 0.0001f);
    const Vector3 o2 = d * ((f.far - f.near) * 0.01f);
    drawLine3D(kDrawFrustumFlag, r + o1, mid + o1, kMarkerColours[0]);
    drawLine3D(kDrawFrustumFlag, r + o1, w + o1, kMarkerColours[1]);
    drawLine3D(kDrawFrustumFlag, r + o1, r + o2, kMarkerColours[2]);
}

void Traversal::drawLine3D(u32 lineType, const Vector3& p0, const Vector3& p1, const Vector4& colour) {
    const Line3DRecord record{i32(lineType), p0, p1, colour};
    m_lineWriter.write(&record, kLine3DWords);
    m_lineWriter.flush();
    writeCommand(kHeaderLine3D, 0, 0, 1, true);
}

} // namespace Kavro
