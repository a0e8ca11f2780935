// Oriented boxes (a Matrix3x4 whose columns 0 to 2 are the half-extent axes and column 3
// the centre): building one from an AABB, its corners, bounds and bounding sphere.
#pragma once

#include "kavroAABB.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

inline constexpr u32 kBoxCorners = 8;

// dst = diagonal(half-extents) with the centre in column 3; half-extents below
// max(1e-7 x the largest, 1e-12) are raised to it, so a flat box stays invertible.
void obbFromAABB(Matrix3x4& dst, const AABB& box);
// Centre = column 3; radius = the length of the vector of the three column lengths.
void obbBoundingSphere(Vector4& dst, const Matrix3x4& obb);
// Corner i = centre + sum over k of (bit k of i ? +1 : -1) x axis k.
void obbCorners(Vector3* out, const Matrix3x4& obb);
// The corners of the box multiplyAffine(a, b): box a placed by transform b.
void obbCornersOfProduct(Vector3* out, const Matrix3x4& a, const Matrix3x4& b);
// The axis-aligned bounds of the eight corners of box moved by m.
void transformAABB(Vector3& min, Vector3& max, const AABB& box, const Matrix3x4& m);

// The corners of the cube [-1, 1]^3 (ordered as obbCorners) moved by m and divided by
// their w, through one reciprocal of the product of the eight w values.
void projectCubeCorners(Vector3* out, const Matrix4x4& m);
// The same, but returns false, writing nothing, when a corner has w <= 0.
bool projectCubeCornersInFront(Vector3* out, const Matrix4x4& m);

} // namespace Kavro
