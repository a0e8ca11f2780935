// Debug drawings of the portal culler's coverage grid in world space: a grid rectangle as
// a quad, and a line from the camera to the first open pixel of a rectangle, both
// unprojected at a depth through the inverse of the world-to-clip matrix.
#pragma once

#include "kavroCoverageBuffer.hpp"
#include "kavroQuery.hpp"
#include "kavroRuntimeMatrix.hpp"

namespace Kavro::Runtime {

// Clip-space x or y of a grid column or row: the inverse of the projection's
// x x 63.5 + 63.5, so rectangle {0, 0, 127, 127} spans the whole screen.
inline f32 gridToClip(i32 pixel) { return f32(pixel) / 63.5f - 1.0f; }

// The world point at clip (x, y, depth) through the inverse world-to-clip matrix.
Vector3 unprojectClipPoint(const Matrix4x4& clipToWorld, f32 x, f32 y, f32 depth);

// rect is {x0, y0, x1, y1} on the grid; drawn as a quad under the coverage flag.
void drawCoverageRect(Query& query, const Matrix4x4& clipToWorld, const i32 rect[4], f32 depth);
// Nothing when every pixel of rect is closed.
void drawOpenPixelLine(Query& query, const CoverageBuffer& coverage, const Matrix4x4& clipToWorld,
                       const Vector3& camera, const i32 rect[4], f32 depth);

inline constexpr Vector4 kCoverageRectColour{0.0f, 1.0f, 1.0f, 0.5f};
inline constexpr Vector4 kOpenPixelLineColour{0.0f, 1.0f, 0.0f, 0.5f};

} // namespace Kavro::Runtime
