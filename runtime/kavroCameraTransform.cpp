// Camera transform setters and the projection.
#include "kavroCameraTransform.hpp"

#include <cmath>

namespace Kavro::Runtime {

namespace {
constexpr f32 kPi = 3.14159265358979323846f;

// Perspective onto clip depth 0 (near) to w (far). The off-centre terms are negative so
// that x in [l, r] and y in [b, t] at the near plane map to [-w, w].
Matrix4x4 perspectiveProjection(const Frustum& fr) {
    f32 l = fr.left, r = fr.right, t = fr.top, b = fr.bottom, n = fr.near, f = fr.far;
    Matrix4x4 p;
    // Row 0 gives x' = (2nx - (r + l)z) / (r - l). At x = r, z = n that is n, which equals w
    // there.
    p[0] = 2.0f * n / (r - l);
    p[2] = -(r + l) / (r - l);
    p[5] = 2.0f * n / (t - b);
    p[6] = -(t + b) / (t - b);
    // Depth becomes f(z - n) / (f - n): 0 at z = n and f at z = f. The 1 in p[14] makes w equal z,
    // so the far plane lands on depth w.
    p[10] = f / (f - n);
    p[11] = -n * f / (f - n);
    p[14] = 1.0f;
    return p;
}

// Orthographic box onto the same clip ranges, w = 1.
Matrix4x4 orthographicProjection(const Frustum& fr) {
    f32 l = fr.left, r = fr.right, t = fr.top, b = fr.bottom, n = fr.near, f = fr.far;
    Matrix4x4 p;
    p[0] = 2.0f / (r - l);
    p[3] = -(r + l) / (r - l);
    p[5] = 2.0f / (t - b);
    p[7] = -(t + b) / (t - b);
    // With w fixed at 1, depth is (z - n) / (f - n), linear from 0 to 1.
    p[10] = 1.0f / (f - n);
    p[11] = -n / (f - n);
    p[15] = 1.0f;
    return p;
}
} // namespace

CameraTransform::CameraTransform(const Matrix4x4& cameraToWorld, const Frustum& frustum, u32 flags) {
    // Must come first, since it also resets the flags and frustum stored next. The clip matrix
    // stays identity and the object dirty until updateProjection runs.
    clear();
    m_flags = flags;
    m_frustum = frustum;
    m_dirty = 1;
    setCameraToWorld(cameraToWorld);
}

CameraTransform::CameraTransform(const Matrix4x4& worldToClip, const Vector3& position, i32 depthConvention, u32 flags) {
    clear();
    // Stored here because setWorldToClip uses its flags argument without keeping it. On this route
    // m_worldToCamera stays identity, so a later updateProjection would replace the given matrix
    // with one built from that.
    m_flags = flags;
    setWorldToClip(worldToClip, position, depthConvention, flags);
}

void CameraTransform::clear() {
    m_worldToClip = Matrix4x4::identity();
    m_worldToCamera = Matrix4x4::identity();
    for (Vector4& p : m_clipPlanes)
        p = Vector4();
    m_position = Vector3();
    m_frustum = Frustum();
    m_clipPlaneCount = 0;
    m_depthConvention = 0;
    m_flags = 0;
    m_dirty = 0;
}

void CameraTransform::setWorldToClip(const Matrix4x4& m, const Vector3& position, i32 depthConvention, u32 flags) {
    // The transpose has to precede the depth step, which relies on rows 2 and 3 being clip z and
    // w.
    m_worldToClip = flags == 0 ? Matrix4x4::transposed(m) : m;
    if (depthConvention == 1)
        for (u32 c = 0; c < 4; ++c)
            m_worldToClip.at(2, c) = (m_worldToClip.at(2, c) + m_worldToClip.at(3, c)) * 0.5f;
    m_position = position;
    // Records the convention of the incoming matrix; the stored one already uses 0..w and must not
    // be converted again.
    m_depthConvention = depthConvention;
    m_dirty = 0;
}

void CameraTransform::setCameraToWorld(const Matrix4x4& m) {
    m_worldToCamera = inverse(m);
    m_dirty = 1;
}

void CameraTransform::setWorldToCamera(const Matrix4x4& m) {
    m_worldToCamera = m;
    m_dirty = 1;
}

void CameraTransform::setPerspective(f32 fovDegrees, f32 aspect, f32 near, f32 far) {
    // Half the vertical angle, in radians. With 90 degrees, near 1 and aspect 2, h is 1 and the
    // sides lie at -2 and 2.
    f32 angle = fovDegrees * 0.5f * kPi / 180.0f;
    f32 h = near * std::tan(angle);
    m_frustum = Frustum{-aspect * h, aspect * h, h, -h, near, far, kPerspectiveFrustum};
    m_dirty = 1;
}

void CameraTransform::setClipPlanes(const Vector4* planes, i32 n) {
    // A null array or negative count clears the planes. Dirty is left alone because the projection
    // doesn't depend on them.
    n = (!planes || n < 0) ? 0 : (n > kMaxClipPlanes ? kMaxClipPlanes : n);
    for (i32 i = 0; i < n; ++i)
        m_clipPlanes[i] = planes[i];
    m_clipPlaneCount = n;
}

void CameraTransform::computeProjection(Matrix4x4& worldToClip, Vector3& position) const {
    // m_worldToCamera is kept in the caller's layout, so the flags decide here whether to
    // transpose; changing them changes the result without marking the object dirty.
    Matrix4x4 w = m_flags == 0 ? Matrix4x4::transposed(m_worldToCamera) : m_worldToCamera;
    Matrix4x4 p = m_frustum.type == kOrthographicFrustum ? orthographicProjection(m_frustum)
                                                          : perspectiveProjection(m_frustum);
    worldToClip = w;
    worldToClip.premultiply(p);
    // The inverse of world-to-camera is camera-to-world, whose translation is the viewer's
    // position.
    position = getTranslation(inverse(w));
}

void CameraTransform::updateProjection() {
    computeProjection(m_worldToClip, m_position);
    m_dirty = 0;
}

} // namespace Kavro::Runtime
