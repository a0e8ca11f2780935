// Planes that bound a camera's frustum moved along a direction, for culling what may cast
// a shadow into the view: the frustum swept along the direction, and a box of five planes
// in a basis around the direction. Nothing in the library calls them yet.
#pragma once

#include "kavroCameraProjection.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

inline constexpr i32 kFrustumCorners = 8;
// Six faces plus the twelve edges' planes.
inline constexpr i32 kMaxSweptPlanes = 18;
inline constexpr i32 kBoundingPlaneCount = 5;

// Corners 0-3 on the near rectangle (left top, right top, right bottom, left bottom),
// 4-7 the same on the far one, moved by m.
void frustumCorners(Vector3 (&out)[kFrustumCorners], const Frustum& f, const Matrix3x4& m);

// The planes of the frustum (corners moved by m) swept without end along direction: the
// faces that the sweep leaves in place and, for each edge between a face turned toward
// the direction and one turned away, the plane through the edge parallel to the direction.
// Each holds the frustum's centre inside. Returns the count (at most 18).
i32 buildSweptFrustumPlanes(Vector4 (&out)[kMaxSweptPlanes], const Frustum& f, const Matrix3x4& m,
                            const Vector3& direction);

// Five planes around the frustum's corners (moved by m) in an orthonormal basis built on
// the direction: two facing each other across each axis perpendicular to it and one facing
// against it, each divided by the length of its four components.
i32 buildBoundingPlanes(Vector4 (&out)[kBoundingPlaneCount], const Frustum& f, const Matrix3x4& m,
                        const Vector3& direction);

} // namespace Kavro
