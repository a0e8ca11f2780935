/*
 * Turns axis-aligned boxes into matrix boxes, derives corners, spheres and bounds from them, and
 * projects the corners of a cube through a 4x4 matrix. Corner numbering is common to both kinds of
 * box: bit k of the index picks the sign along axis k. The two projection functions first gather
 * eight undivided corners from cubeCorner, then hand them to divideCorners. Results depend on the
 * arguments alone.
 */
#include "kavroOrientedBox.hpp"

#include "kavroMatrixMath.hpp"

namespace Kavro {

namespace {

// With a largest half-extent of 100 the relative floor is 1e-5; with 1e-6 it would be 1e-13, so
// the absolute floor of 1e-12 takes over.
constexpr f32 kRelativeMinimumHalfExtent = 1e-7f;
constexpr f32 kAbsoluteMinimumHalfExtent = 1e-12f;

// Corner 5 is binary 101, which gives the signs +1, -1, +1 for x, y, z.
f32 cornerSign(u32 corner, u32 axis) { return (corner >> axis) & 1 ? 1.0f : -1.0f; }

// w of corner i of the cube [-1, 1]^3 moved by m, and the corner before the division.
Vector4 cubeCorner(const Matrix4x4& t, u32 corner) {
    const f32* m = t.m;
    f32 x = cornerSign(corner, 0), y = cornerSign(corner, 1), z = cornerSign(corner, 2);
    return {m[0] * x + m[1] * y + m[2] * z + m[3], m[4] * x + m[5] * y + m[6] * z + m[7],
            m[8] * x + m[9] * y + m[10] * z + m[11], m[12] * x + m[13] * y + m[14] * z + m[15]};
}

void divideCorners(Vector3* out, const Vector4* corners) {
    // 1/w_i = (1 / product of all w) x product of the other seven w.
    f32 before[kBoxCorners];
    // The forward pass leaves in before[i] the product of the w values below i. All eight share
    // one reciprocal, so a single zero w leaves no corner finite.
    f32 product = 1.0f;
    for (u32 i = 0; i < kBoxCorners; ++i) {
        before[i] = product;
        product = product * corners[i].w;
    }
    f32 reciprocal = 1.0f / product;
    f32 after = 1.0f;
    // Walking down, after holds the product of the w values above i, so it is updated only once
    // corner i has used it. For three values 2, 4, 5 the middle one gets 1/40 x 2 x 5 = 1/4.
    for (u32 i = kBoxCorners; i-- > 0;) {
        f32 inverseW = reciprocal * before[i] * after;
        after = after * corners[i].w;
        out[i] = Vector3(corners[i].x * inverseW, corners[i].y * inverseW, corners[i].z * inverseW);
    }
}

} // namespace

void obbFromAABB(Matrix3x4& dst, const AABB& box) {
    Vector3 centre = (box.min + box.max) * 0.5f;
    Vector3 half = (box.max - box.min) * 0.5f;
    f32 largest = half.x > half.y ? half.x : half.y;
    largest = half.z > largest ? half.z : largest;
    f32 smallest = kRelativeMinimumHalfExtent * largest;
    smallest = smallest > kAbsoluteMinimumHalfExtent ? smallest : kAbsoluteMinimumHalfExtent;
    dst = Matrix3x4();
    // Half-extents (1, 1, 0) become (1, 1, 1e-7). A negative one, from min above max, is raised to
    // the floor too.
    for (u32 axis = 0; axis < 3; ++axis)
        dst(axis, axis) = half[axis] < smallest ? smallest : half[axis];
    dst.setColumn(3, centre);
}

// Column lengths 3, 4 and 12 give radius 13, which is the distance to the corners only while the
// axes are perpendicular.
void obbBoundingSphere(Vector4& dst, const Matrix3x4& obb) {
    Vector3 lengths(obb.columnLength(0), obb.columnLength(1), obb.columnLength(2));
    Vector3 centre = obb.getColumn(3);
    dst = Vector4(centre.x, centre.y, centre.z, length(lengths));
}

void obbCorners(Vector3* out, const Matrix3x4& obb) {
    Vector3 centre = obb.getColumn(3);
    Vector3 axes[3] = {obb.getColumn(0), obb.getColumn(1), obb.getColumn(2)};
    for (u32 i = 0; i < kBoxCorners; ++i) {
        Vector3 c = centre;
        for (u32 k = 0; k < 3; ++k)
            c = (i >> k) & 1 ? c + axes[k] : c - axes[k];
        out[i] = c;
    }
}

void obbCornersOfProduct(Vector3* out, const Matrix3x4& a, const Matrix3x4& b) {
    Matrix3x4 product;
    multiplyAffine(product, a, b);
    obbCorners(out, product);
}

// min and max must not refer to box's own members, since box.min is read again for each row after
// earlier results are written.
void transformAABB(Vector3& min, Vector3& max, const AABB& box, const Matrix3x4& m) {
    // The corners are base + each subset of the three row terms, added in axis order;
    // rounding is monotonic, so the smallest takes exactly the negative terms and the
    // largest the others.
    Vector3 size = box.max - box.min;
    for (u32 i = 0; i < 3; ++i) {
        f32 base = m(i, 0) * box.min.x + m(i, 1) * box.min.y + m(i, 2) * box.min.z + m(i, 3);
        f32 lo = base, hi = base;
        for (u32 k = 0; k < 3; ++k) {
            // For a row (2, -3, 0) with translation 1 and the box from 0 to 1 on each axis, base
            // is 1, lo ends at -2 and hi at 3.
            f32 term = m(i, k) * size[k];
            if (term < 0.0f)
                lo = lo + term;
            else
                hi = hi + term;
        }
        min[i] = lo;
        max[i] = hi;
    }
}

// The sign of w is not tested here, so a corner with negative w is divided like the others.
void projectCubeCorners(Vector3* out, const Matrix4x4& m) {
    Vector4 corners[kBoxCorners];
    for (u32 i = 0; i < kBoxCorners; ++i)
        corners[i] = cubeCorner(m, i);
    divideCorners(out, corners);
}

bool projectCubeCornersInFront(Vector3* out, const Matrix4x4& m) {
    Vector4 corners[kBoxCorners];
    for (u32 i = 0; i < kBoxCorners; ++i) {
        corners[i] = cubeCorner(m, i);
        // The negated comparison also rejects a NaN w. Corners stay in the local array until all
        // eight pass, which keeps out untouched on failure.
        if (!(corners[i].w > 0.0f))
            return false;
    }
    divideCorners(out, corners);
    return true;
}

} // namespace Kavro
