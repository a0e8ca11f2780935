/*
 * Walks point arrays once per operation to bound, transform, project or round them. The bounding
 * loops accumulate in locals and write their results after the last point is read. The box
 * functions pass their box's members to those loops, and the bounding sphere builds on the box:
 * its centre comes first, then a second walk finds the farthest point. The only global state used
 * is g_cpuFeatures, which selects between two equivalent min/max loops.
 */
#include "kavroPointArray.hpp"

#include "kavroMemory.hpp"

#include <cfloat>

namespace Kavro {

namespace {

// 1 + 2^-20: covers the rounding of the centre and of the distance.
constexpr f32 kSphereRadiusScale = 1.0000009536743164f;

// The candidate wins only a strict comparison: ties keep the current value, and so its zero sign,
// a NaN candidate is ignored, and a NaN already held stays. pointMinMaxBranch follows the same
// rule, so changing one comparison means changing both.
inline f32 selectMin(f32 current, f32 candidate) { return candidate < current ? candidate : current; }
inline f32 selectMax(f32 current, f32 candidate) { return candidate > current ? candidate : current; }

} // namespace

// Since both variants agree to the bit, the feature flag affects speed and never the result.
void pointMinMax(Vector3& min, Vector3& max, const Vector3* points, u32 count) {
    if (g_cpuFeatures & System::kCpuFeatureCmov)
        pointMinMaxCmov(min, max, points, count);
    else
        pointMinMaxBranch(min, max, points, count);
}

void pointMinMaxCmov(Vector3& min, Vector3& max, const Vector3* points, u32 count) {
    if (count == 0)
        return;
    // The first point seeds both bounds, so no sentinel value can leak into the result; a NaN
    // component in it persists to the end.
    f32 lx = points[0].x, ly = points[0].y, lz = points[0].z;
    f32 hx = lx, hy = ly, hz = lz;
    for (u32 i = 1; i < count; ++i) {
        const Vector3& p = points[i];
        lx = selectMin(lx, p.x);
        ly = selectMin(ly, p.y);
        lz = selectMin(lz, p.z);
        hx = selectMax(hx, p.x);
        hy = selectMax(hy, p.y);
        hz = selectMax(hz, p.z);
    }
    // Written last, so min or max may refer to an element of points.
    min = Vector3(lx, ly, lz);
    max = Vector3(hx, hy, hz);
}

void pointMinMaxBranch(Vector3& min, Vector3& max, const Vector3* points, u32 count) {
    if (count == 0)
        return;
    Vector3 lo = points[0], hi = points[0];
    for (u32 i = 1; i < count; ++i) {
        const Vector3& p = points[i];
        for (u32 axis = 0; axis < 3; ++axis) {
            if (p[axis] < lo[axis])
                lo[axis] = p[axis];
            if (p[axis] > hi[axis])
                hi[axis] = p[axis];
        }
    }
    min = lo;
    max = hi;
}

// With sx = 320 and ox = 320, x = -1 maps to 0 and x = 1 to 640. A negative sy flips the vertical
// direction.
void mapViewport(Vector2* dst, const Vector2* src, u32 count, const ViewportMapping& v) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = Vector2(src[i].x * v.sx + v.ox, src[i].y * v.sy + v.oy);
}

// Depth does not depend on v: z from -1 to 1 always lands in 0 to 1.
void mapViewport(Vector3* dst, const Vector3* src, u32 count, const ViewportMapping& v) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = Vector3(src[i].x * v.sx + v.ox, src[i].y * v.sy + v.oy, src[i].z * 0.5f + 0.5f);
}

void projectHomogeneous(Vector2* dst, const Vector4* src, u32 count, f32 k, const ViewportMapping& v) {
    for (u32 i = 0; i < count; ++i) {
        // One division serves both coordinates: k = 2 and w = 4 scale x = 6 to 3 before the
        // viewport is applied. w must not be zero.
        f32 s = k / src[i].w;
        dst[i] = Vector2(src[i].x * s * v.sx + v.ox, src[i].y * s * v.sy + v.oy);
    }
}

void transformPoints(Vector4* dst, const Vector3* src, u32 count, const Matrix4x4& t) {
    const f32* m = t.m;
    for (u32 i = 0; i < count; ++i) {
        Vector3 p = src[i];
        dst[i] = Vector4(m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
                         m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11],
                         m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15]);
    }
}

void transformPointsDivided(Vector3* dst, const Vector3* src, u32 count, const Matrix4x4& m,
                            const ViewportMapping* viewport) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = transformProjective(m, src[i]);
    // The second pass works in place on dst and also remaps z to z 0.5 + 0.5; without a viewport,
    // z stays as the division left it.
    if (viewport)
        mapViewport(dst, dst, count, *viewport);
}

void transformedPointMinMax(Vector3& min, Vector3& max, const Vector3* points, u32 count, const Matrix3x4& m) {
    if (count == 0)
        return;
    // Each point is moved before it is compared, which gives tighter bounds than moving the
    // corners of an existing box can.
    Vector3 lo = transformPoint(m, points[0]), hi = lo;
    for (u32 i = 1; i < count; ++i) {
        Vector3 p = transformPoint(m, points[i]);
        lo = componentMin(lo, p);
        hi = componentMax(hi, p);
    }
    min = lo;
    max = hi;
}

void pointMinMax2D(Vector2& min, Vector2& max, const Vector2* points, u32 count) {
    if (count == 0)
        return;
    Vector2 lo = points[0], hi = points[0];
    for (u32 i = 1; i < count; ++i) {
        lo = Vector2(selectMin(lo.x, points[i].x), selectMin(lo.y, points[i].y));
        hi = Vector2(selectMax(hi.x, points[i].x), selectMax(hi.y, points[i].y));
    }
    min = lo;
    max = hi;
}

// With no points this returns false and an inverted box, min at FLT_MAX and max at -FLT_MAX.
bool projectedPointBounds(Vector3& min, Vector3& max, const Vector3* points, u32 count, const Matrix4x4& m) {
    Vector3 lo(FLT_MAX, FLT_MAX, FLT_MAX), hi(-FLT_MAX, -FLT_MAX, -FLT_MAX);
    for (u32 i = 0; i < count; ++i) {
        Vector4 q;
        transformPoints(&q, &points[i], 1, m);
        // Tested before the division: z = -5 with w = 4 ends the loop at once, leaving min and max
        // unwritten, while z = 1 with w = 4 goes on as depth 0.25.
        if (q.z <= -q.w)
            return true;
        Vector3 p(q.x / q.w, q.y / q.w, q.z / q.w);
        lo = componentMin(lo, p);
        hi = componentMax(hi, p);
    }
    min = lo;
    max = hi;
    return false;
}

f32 farthestPointDistance(const Vector3& centre, const Vector3* points, u32 count) {
    f32 farthest = 0.0f;
    // Squared distances order the points just as distances do, so a single root at the end is
    // enough.
    for (u32 i = 0; i < count; ++i)
        farthest = selectMax(farthest, lengthSquared(points[i] - centre));
    return std::sqrt(farthest);
}

void floorToInts(i32* dst, const f32* src, u32 count) {
    for (u32 i = 0; i < count; ++i)
        dst[i] = floorToInt(src[i]);
}

void floorPointsToInts(i32* dst, const Vector2* src, u32 count, f32 scale) {
    for (u32 i = 0; i < count; ++i) {
        // Point i fills dst[2i] and dst[2i + 1], so dst needs room for 2 x count integers. Scaling
        // comes before rounding: -0.1 at scale 16 is -1.6 and becomes -2.
        dst[2 * i] = floorToInt(src[i].x * scale);
        dst[2 * i + 1] = floorToInt(src[i].y * scale);
    }
}

void pointArrayAABB(AABB& box, const Vector3* points, u32 count) { pointMinMax(box.min, box.max, points, count); }

void pointArrayAABB(AABB& box, const Vector3* points, u32 count, const Matrix3x4& m) {
    transformedPointMinMax(box.min, box.max, points, count, m);
}

// The radius reaches the farthest point, not the box corner: points at distance 1 along +x, -x, +y
// and -y give about 1 instead of 1.414. With no points the radius is 0.
void pointArrayBoundingSphere(Vector4& sphere, const Vector3* points, u32 count) {
    AABB box;
    pointArrayAABB(box, points, count);
    Vector3 centre = box.centre();
    f32 radius = farthestPointDistance(centre, points, count) * kSphereRadiusScale;
    sphere = Vector4(centre.x, centre.y, centre.z, radius);
}

} // namespace Kavro
