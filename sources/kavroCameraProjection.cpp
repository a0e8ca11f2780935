// The camera's projection and frustum planes.
#include "kavroCameraProjection.hpp"

#include "kavroFloatBits.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

namespace {

f32 minOf(f32 a, f32 b) { return b < a ? b : a; }
f32 maxOf(f32 a, f32 b) { return b > a ? b : a; }

} // namespace

bool isDegenerateFrustum(const Frustum& f) {
    const f32 values[] = {f.left, f.right, f.top, f.bottom, f.near, f.far};
    // Infinities are refused too, as they would spread through the differences and quotients of
    // the projection.
    for (f32 v : values)
        if (!isFinite(v))
            return true;
    // Only equality is refused, since these differences are divisors; swapped sides or distances
    // pass and give a mirrored axis.
    return f.left == f.right || f.top == f.bottom || f.near == f.far;
}

void buildProjection(Matrix4x4& out, const Frustum& f) {
    const f32 l = f.left, r = f.right, t = f.top, b = f.bottom, n = f.near, fa = f.far;
    out = Matrix4x4();
    f32* m = out.m;
    if (isOrthographic(f)) {
        m[0] = 2.0f / (r - l);
        m[3] = -(r + l) / (r - l);
        m[5] = 2.0f / (t - b);
        m[7] = -(t + b) / (t - b);
        // Near 1 and far 3 give z - 2, so depth 1 maps to -1 and depth 3 to +1.
        m[10] = 2.0f / (fa - n);
        m[11] = -(fa + n) / (fa - n);
        m[15] = 1.0f;
        return;
    }
    m[0] = 2.0f * n / (r - l);
    m[2] = -(r + l) / (r - l);
    m[5] = 2.0f * n / (t - b);
    m[6] = -(t + b) / (t - b);
    // Near 1 and far 3 give (2z - 3) / z after the divide: -1 at depth 1, +1 at depth 3.
    m[10] = (fa + n) / (fa - n);
    m[11] = -2.0f * n * fa / (fa - n);
    // Makes w equal to z, which gives the perspective divide.
    m[14] = 1.0f;
}

void buildFrustumPlanes(Vector4 (&out)[kFrustumPlaneCount], const Frustum& f) {
    // Sorted first, so the planes still face inward when the frustum's values are swapped.
    const f32 nmin = minOf(f.near, f.far), fmax = maxOf(f.near, f.far);
    const f32 lmin = minOf(f.left, f.right), lmax = maxOf(f.left, f.right);
    const f32 bmin = minOf(f.top, f.bottom), tmax = maxOf(f.top, f.bottom);
    out[0] = Vector4(0.0f, 0.0f, 1.0f, -nmin);
    out[1] = Vector4(0.0f, 0.0f, -1.0f, fmax);
    if (isOrthographic(f)) {
        out[2] = Vector4(1.0f, 0.0f, 0.0f, -lmin);
        out[3] = Vector4(-1.0f, 0.0f, 0.0f, lmax);
        out[4] = Vector4(0.0f, -1.0f, 0.0f, tmax);
        out[5] = Vector4(0.0f, 1.0f, 0.0f, -bmin);
        return;
    }
    // Tests x / z against lmin / nmin without dividing: with nmin 1 and lmin -2, the point x = -3,
    // z = 1 gives -1, outside.
    out[2] = Vector4(nmin, 0.0f, -lmin, 0.0f);
    out[3] = Vector4(-nmin, 0.0f, lmax, 0.0f);
    out[4] = Vector4(0.0f, -nmin, tmax, 0.0f);
    out[5] = Vector4(0.0f, nmin, -bmin, 0.0f);
}

f32 depthOffset(f32 nearDistance, f32 farDistance, f32 factor) {
    // Equals (1 / near - 1 / far) x factor, so neither distance may be zero.
    return (farDistance - nearDistance) / (farDistance * nearDistance) * factor;
}

} // namespace Kavro
