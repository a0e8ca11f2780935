// The geometry of an occlusion query: eight corners per box written into the vertex
// stream, optionally pulled toward the eye, and the constant triangle table that draws
// up to ten such boxes. The traversal writes the corners; the commander hands the table
// to the host.
#pragma once

#include "kavroDataStreamWriter.hpp"
#include "kavroMatrix3x4.hpp"

#include <array>

namespace Kavro {

inline constexpr u32 kQueryBoxVertices = 8;
inline constexpr u32 kQueryBoxTriangles = 12;
inline constexpr u32 kMaxQueryBoxes = 10;
inline constexpr u32 kMaxQueryVertices = kMaxQueryBoxes * kQueryBoxVertices;
inline constexpr u32 kMaxQueryTriangles = kMaxQueryBoxes * kQueryBoxTriangles;
// Words of one box's corners in the vertex stream (x, y, z per corner).
inline constexpr u32 kQueryBoxWords = kQueryBoxVertices * 3;

// Two triangles per face, faces in the order -axis2, +axis2, -axis0, +axis0, +axis1,
// -axis1; each (b - a) x (c - a) points out of a box whose axes are right-handed.
inline constexpr Vector3i kBoxTriangles[kQueryBoxTriangles] = {
    {0, 3, 1}, {0, 2, 3}, {6, 5, 7}, {6, 4, 5}, {2, 4, 6}, {2, 0, 4},
    {1, 7, 5}, {1, 3, 7}, {6, 7, 2}, {2, 7, 3}, {0, 1, 4}, {4, 1, 5},
};

// Ten copies of the box table, copy k drawing the corners 8k to 8k + 7: a query of b
// boxes uses the first 12b triangles.
inline constexpr std::array<Vector3i, kMaxQueryTriangles> kQueryTriangles = [] {
    std::array<Vector3i, kMaxQueryTriangles> table{};
    for (u32 box = 0; box < kMaxQueryBoxes; ++box)
        for (u32 t = 0; t < kQueryBoxTriangles; ++t) {
            const i32 offset = i32(box * kQueryBoxVertices);
            const Vector3i& source = kBoxTriangles[t];
            table[box * kQueryBoxTriangles + t] = {source.x + offset, source.y + offset, source.z + offset};
        }
    return table;
}();

// The vertex and triangle counts of a query being built.
struct QueryCounts {
    u32 vertices = 0;
    u32 triangles = 0;
};

// Writes the box's eight corners (24 floats) and adds one box to the counts.
void writeBoxVertices(QueryCounts& counts, const Matrix3x4& box, DataStreamWriter& vertexStream);
// The same with every corner first moved by distance toward the eye (not at all for a
// corner at the eye).
void writeBoxVerticesTowardEye(QueryCounts& counts, const Matrix3x4& box, const Vector3& eye, f32 distance,
                               DataStreamWriter& vertexStream);
// How far an object box at distance d from the eye is moved toward it, for a camera depth
// offset k: d - 1 / (k + 1 / d), at least 1e-6 (also when not a number) and at most d / 2.
f32 towardEyeDistance(f32 d, f32 depthOffset);

} // namespace Kavro
