// Loops over arrays of points: bounds, transforms, projection to a viewport and
// conversion to integers. Unless noted, dst may be src.
#pragma once

#include "kavroAABB.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

// Component-wise min and max of count >= 1 points (count 0 leaves both unspecified).
// Picks the branch-free variant when the processor has conditional moves.
void pointMinMax(Vector3& min, Vector3& max, const Vector3* points, u32 count);
// The two variants behind pointMinMax; they give identical results, NaNs and zero signs
// included.
void pointMinMaxCmov(Vector3& min, Vector3& max, const Vector3* points, u32 count);
void pointMinMaxBranch(Vector3& min, Vector3& max, const Vector3* points, u32 count);

// x' = x sx + ox, y' = y sy + oy.
struct ViewportMapping {
    f32 sx = 1.0f;
    f32 sy = 1.0f;
    f32 ox = 0.0f;
    f32 oy = 0.0f;
};

void mapViewport(Vector2* dst, const Vector2* src, u32 count, const ViewportMapping& v);
// Also z' = z 0.5 + 0.5.
void mapViewport(Vector3* dst, const Vector3* src, u32 count, const ViewportMapping& v);
// x' = x (k / w) sx + ox, y' = y (k / w) sy + oy.
void projectHomogeneous(Vector2* dst, const Vector4* src, u32 count, f32 k, const ViewportMapping& v);

// (x', y', z', w') = m (x, y, z, 1).
void transformPoints(Vector4* dst, const Vector3* src, u32 count, const Matrix4x4& m);
// The same divided by w', then mapped to the viewport when one is given.
void transformPointsDivided(Vector3* dst, const Vector3* src, u32 count, const Matrix4x4& m,
                            const ViewportMapping* viewport);

// pointMinMax of the points moved by m (count >= 1).
void transformedPointMinMax(Vector3& min, Vector3& max, const Vector3* points, u32 count, const Matrix3x4& m);
// Min and max of x and y (count >= 1).
void pointMinMax2D(Vector2& min, Vector2& max, const Vector2* points, u32 count);
// True at once when a moved point has z' <= -w' (on or behind the near plane); otherwise
// false with the bounds of the divided points, starting from FLT_MAX and -FLT_MAX.
bool projectedPointBounds(Vector3& min, Vector3& max, const Vector3* points, u32 count, const Matrix4x4& m);

// The largest distance from centre to any of the points (0 for none).
f32 farthestPointDistance(const Vector3& centre, const Vector3* points, u32 count);

// Floats, or 2D points times scale (dst holds x, y pairs), rounded toward minus infinity.
void floorToInts(i32* dst, const f32* src, u32 count);
void floorPointsToInts(i32* dst, const Vector2* src, u32 count, f32 scale);

// The box of count >= 1 points, optionally moved by m first.
void pointArrayAABB(AABB& box, const Vector3* points, u32 count);
void pointArrayAABB(AABB& box, const Vector3* points, u32 count, const Matrix3x4& m);
// Centre of the points' box; radius the farthest point's distance from it, slightly
// enlarged to stay conservative after rounding.
void pointArrayBoundingSphere(Vector4& sphere, const Vector3* points, u32 count);

} // namespace Kavro
