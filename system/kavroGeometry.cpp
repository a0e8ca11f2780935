/*
 * Tests boxes, spheres and segments for overlap, and builds, transforms and measures against
 * planes. A plane keeps its normal in x, y, z and its offset in w, and the culling test treats
 * distances of zero or less as outside. Oriented boxes arrive as two matrices whose product maps
 * the cube [-1, 1]^3 into place. The functions share no state and hand results back by return
 * value or through their first parameter.
 */
#include "kavroGeometry.hpp"

#include "kavroMatrixMath.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroPointArray.hpp"

namespace Kavro {

namespace {

// Bits 0, 1 and 2 of corner pick max over min on x, y and z: corner 5 is (max.x, min.y, max.z).
Vector3 aabbCorner(const AABB& box, u32 corner) {
    return {corner & 1 ? box.max.x : box.min.x, corner & 2 ? box.max.y : box.min.y,
            corner & 4 ? box.max.z : box.min.z};
}

bool insideOnAxis(f32 v, const AABB& box, u32 axis) { return box.min[axis] <= v && v <= box.max[axis]; }

} // namespace

void transformPlanes(Vector4* dst, const Vector4* src, const Matrix3x4& m, u32 count) {
    Matrix3x4 inv;
    invertAffine(inv, m);
    f32 tx = inv(0, 3), ty = inv(1, 3), tz = inv(2, 3);
    for (u32 i = 0; i < count; ++i) {
        // Copied by value, so dst may be the same array as src.
        Vector4 p = src[i];
        // Normals go through the transpose of the inverse, which keeps them perpendicular under
        // non-uniform scale. For a move by 5 along x, the plane (1, 0, 0, -2) gets d = -5 - 2 =
        // -7, that is x = 7.
        f32 nx = inv(0, 0) * p.x + inv(1, 0) * p.y + inv(2, 0) * p.z;
        f32 ny = inv(0, 1) * p.x + inv(1, 1) * p.y + inv(2, 1) * p.z;
        f32 nz = inv(0, 2) * p.x + inv(1, 2) * p.y + inv(2, 2) * p.z;
        f32 d = tx * p.x + ty * p.y + tz * p.z + (p.x * p.x + p.y * p.y + p.z * p.z) * p.w;
        f32 squared = nx * nx + ny * ny + nz * nz;
        f32 s = 1.0f / std::sqrt(squared);
        dst[i] = Vector4(s * nx, s * ny, s * nz, s * d);
    }
}

bool testOBBOverlapsAABB(const Matrix3x4& a, const Matrix3x4& b, const AABB& box) {
    // In the oriented box's own space it is the cube [-1, 1]^3.
    Matrix3x4 obb;
    multiplyAffine(obb, a, b);
    Matrix3x4 inv;
    invertAffine(inv, obb);
    Vector3 lmin, lmax;
    transformAABB(lmin, lmax, box, inv);
    // Boxes that merely touch count as separate, here and in the second pass. The two passes cover
    // the face directions of both boxes, so true means that none of those six separates them.
    for (u32 axis = 0; axis < 3; ++axis)
        if (lmax[axis] <= -1.0f || lmin[axis] >= 1.0f)
            return false;
    Vector3 corners[kBoxCorners];
    obbCorners(corners, obb);
    Vector3 cmin, cmax;
    pointMinMax(cmin, cmax, corners, kBoxCorners);
    for (u32 axis = 0; axis < 3; ++axis)
        if (box.min[axis] >= cmax[axis] || box.max[axis] <= cmin[axis])
            return false;
    return true;
}

bool isOBBCulledByPlanes(const Matrix3x4& a, const Matrix3x4& b, const Vector4* planes, u32 mask) {
    Vector3 corners[kBoxCorners];
    obbCornersOfProduct(corners, a, b);
    // Each step clears the lowest set bit: mask 0b1010 tests planes 1 and 3, and mask 0 culls
    // nothing.
    for (u32 remaining = mask; remaining != 0; remaining &= remaining - 1) {
        const Vector4& plane = planes[std::countr_zero(remaining)];
        bool allOutside = true;
        for (const Vector3& c : corners)
            allOutside = allOutside && planeDistance(plane, c) <= 0.0f;
        if (allOutside)
            return true;
    }
    return false;
}

void planeDistanceRange(Vector2* out, const AABB& box, const Vector4* planes, u32 count) {
    for (u32 i = 0; i < count; ++i) {
        // Distance is linear in position, so its extremes over the box lie at corners.
        f32 lo = planeDistance(planes[i], aabbCorner(box, 0)), hi = lo;
        for (u32 corner = 1; corner < kBoxCorners; ++corner) {
            f32 d = planeDistance(planes[i], aabbCorner(box, corner));
            lo = d < lo ? d : lo;
            hi = d > hi ? d : hi;
        }
        out[i] = Vector2(lo, hi);
    }
}

Vector4 planeFromPoints(const Vector3& a, const Vector3& b, const Vector3& c) {
    // The normal is not normalised; its length is twice the triangle's area, and it is zero for
    // collinear points.
    Vector3 n = cross(b - a, c - a);
    return {n.x, n.y, n.z, -dot(n, a)};
}

u32 outcode(const Vector3& p, const AABB& box) {
    // The sign bit is 1 for a negative difference, so a point on a face counts as inside.
    auto sign = [](f32 v) { return floatBits(v) >> 31; };
    return sign(box.max.x - p.x) * kOutsideMaxX | sign(p.x - box.min.x) * kOutsideMinX |
           sign(box.max.y - p.y) * kOutsideMaxY | sign(p.y - box.min.y) * kOutsideMinY |
           sign(box.max.z - p.z) * kOutsideMaxZ | sign(p.z - box.min.z) * kOutsideMinZ;
}

bool testSegmentAABB(Vector3& hit, const Vector3& a, const Vector3& b, const AABB& box) {
    u32 codeA = outcode(a, box), codeB = outcode(b, box);
    // Both ends lie beyond the same face, so the segment cannot reach the box.
    if (codeA & codeB)
        return false;
    if (codeA == 0 || codeB == 0) {
        hit = codeA == 0 ? a : b;
        return true;
    }
    Vector3 delta = b - a;
    for (u32 axis = 0; axis < 3; ++axis) {
        u32 maxBit = kOutsideMaxX << (2 * axis);
        u32 minBit = kOutsideMinX << (2 * axis);
        if (!(codeA & (maxBit | minBit)))
            continue;
        // b is not outside on this side, so the segment crosses the face.
        f32 face = codeA & maxBit ? box.max[axis] : box.min[axis];
        // The ends lie on different sides of the face, so delta is not zero here. From a = -3 to b
        // = 1 with the face at -1, t is 2 / 4 = 0.5.
        f32 t = (face - a[axis]) / delta[axis];
        Vector3 p = a + delta * t;
        // Removes the rounding error of the interpolation on this axis; the other two still need
        // the range check.
        p[axis] = face;
        u32 u = (axis + 1) % 3, v = (axis + 2) % 3;
        if (insideOnAxis(p[u], box, u) && insideOnAxis(p[v], box, v)) {
            hit = p;
            return true;
        }
    }
    return false;
}

bool testSphereAABB(const Vector4& sphere, const AABB& box) {
    Vector3 centre(sphere.x, sphere.y, sphere.z);
    f32 squared = 0.0f;
    for (u32 axis = 0; axis < 3; ++axis) {
        f32 c = centre[axis];
        // An axis on which the centre lies within the box adds no gap. Centre (3, 0, 5) against a
        // box from -1 to 1 gives 4 + 0 + 16 = 20, which a radius of 4.5 reaches, as its square is
        // 20.25.
        f32 gap = c < box.min[axis] ? box.min[axis] - c : c > box.max[axis] ? c - box.max[axis] : 0.0f;
        squared = squared + gap * gap;
    }
    return squared <= sphere.w * sphere.w;
}

} // namespace Kavro
