// Corners of query boxes into the vertex stream.
#include "kavroBoxQueryGeometry.hpp"

#include "kavroOrientedBox.hpp"

namespace Kavro {

namespace {

constexpr f32 kMinEyeDistance = 1e-6f;

void writeCorners(QueryCounts& counts, const Vector3* corners, DataStreamWriter& vertexStream) {
    // Corners are streamed as raw words, so padding in Vector3 would shift every later one.
    static_assert(sizeof(Vector3) == 3 * sizeof(u32));
    vertexStream.write(corners, kQueryBoxWords);
    counts.vertices += kQueryBoxVertices;
    counts.triangles += kQueryBoxTriangles;
}

} // namespace

void writeBoxVertices(QueryCounts& counts, const Matrix3x4& box, DataStreamWriter& vertexStream) {
    Vector3 corners[kBoxCorners];
    obbCorners(corners, box);
    writeCorners(counts, corners, vertexStream);
}

void writeBoxVerticesTowardEye(QueryCounts& counts, const Matrix3x4& box, const Vector3& eye, f32 distance,
                               DataStreamWriter& vertexStream) {
    Vector3 corners[kBoxCorners];
    obbCorners(corners, box);
    // Each corner slides along its own line to the eye, so the box keeps its outline from there
    // while its depth gets nearer.
    for (Vector3& corner : corners)
        corner += setLength(eye - corner, distance);
    writeCorners(counts, corners, vertexStream);
}

// Adds depthOffset to the reciprocal of d and returns the gap: d = 10 with 0.025 gives 1 / 0.125 =
// 8, so 2.
f32 towardEyeDistance(f32 d, f32 depthOffset) {
    f32 s = d - 1.0f / (depthOffset + 1.0f / d);
    // The negated test also catches a value that is not a number.
    if (!(s >= kMinEyeDistance))
        s = kMinEyeDistance;
    // Applied last, so for tiny d half the distance wins over the minimum.
    const f32 half = d * 0.5f;
    return s > half ? half : s;
}

} // namespace Kavro
