// Plane and box tests of the scene store and the traversal: boxes against masked plane
// sets, oriented boxes against axis-aligned ones, and moving planes between spaces.
#pragma once

#include "kavroAABB.hpp"
#include "kavroMatrix3x4.hpp"

#include <bit>
#include <cmath>

namespace Kavro {

// Moves count planes by m: each plane (n, d) becomes (inverse(m)^T n, t.n + |n|^2 d)
// normalised, with t the inverse's translation. Exact for unit normals; dst may be src.
void transformPlanes(Vector4* dst, const Vector4* src, const Matrix3x4& m, u32 count);

// The box given by its centre and half-extent against the planes whose bits are set in
// inMask (bit k selects planes[k]). Returns false at the first plane that has the box
// wholly outside (d + r < 0); otherwise true, with outMask the planes that the box
// straddles (d - r < 0). Touching from outside (d + r = 0) is not outside; touching from
// inside (d - r = 0) is inside.
inline bool testBoxPlanes(const Vector3& centre, const Vector3& half, const Vector4* planes, u32& outMask,
                          u32 inMask) {
    outMask = 0;
    for (u32 remaining = inMask; remaining != 0; remaining &= remaining - 1) {
        u32 k = u32(std::countr_zero(remaining));
        const Vector4& p = planes[k];
        f32 d = p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w;
        f32 r = std::fabs(p.x) * half.x + std::fabs(p.y) * half.y + std::fabs(p.z) * half.z;
        if (d + r < 0.0f)
            return false;
        if (d - r < 0.0f)
            outMask |= 1u << k;
    }
    return true;
}

// testBoxPlanes on the box's centre and half-extent.
inline bool testAABBPlanes(const AABB& box, const Vector4* planes, u32& outMask, u32 inMask) {
    Vector3 centre = (box.min + box.max) * 0.5f;
    Vector3 half = box.max - centre;
    return testBoxPlanes(centre, half, planes, outMask, inMask);
}

// Whether box a placed by transform b overlaps the axis-aligned box with some volume;
// boxes that only touch do not overlap.
bool testOBBOverlapsAABB(const Matrix3x4& a, const Matrix3x4& b, const AABB& box);

// True when, for one plane of the mask, all eight corners of box a placed by b have
// n.c + w <= 0.
bool isOBBCulledByPlanes(const Matrix3x4& a, const Matrix3x4& b, const Vector4* planes, u32 mask);

// Per plane, the smallest (x) and largest (y) n.c + w over the box's eight corners.
void planeDistanceRange(Vector2* out, const AABB& box, const Vector4* planes, u32 count);

// Normal (b - a) x (c - a), not normalised; distance -normal.a.
Vector4 planeFromPoints(const Vector3& a, const Vector3& b, const Vector3& c);

// Outcode bits of a point against a box.
inline constexpr u32 kOutsideMaxX = 1, kOutsideMinX = 2, kOutsideMaxY = 4, kOutsideMinY = 8, kOutsideMaxZ = 16,
                     kOutsideMinZ = 32;
u32 outcode(const Vector3& p, const AABB& box);

// False when both ends lie outside on a common side. An end inside the box is the hit;
// otherwise the segment is clipped against the faces of a's outcode (x, then y, then z)
// and the first clip point inside the box is the hit.
bool testSegmentAABB(Vector3& hit, const Vector3& a, const Vector3& b, const AABB& box);

// True when the squared distance from the sphere's centre to the box is at most the
// squared radius.
bool testSphereAABB(const Vector4& sphere, const AABB& box);

} // namespace Kavro
