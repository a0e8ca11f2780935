// The viewer of a query over precomputed visibility data, in the Tome's space: projection,
// position and up to 16 extra clip planes. Cameras look along their own +z.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroRuntimeMatrix.hpp"

namespace Kavro::Runtime {

inline constexpr i32 kMaxClipPlanes = 16;
inline constexpr i32 kPerspectiveFrustum = 0;
inline constexpr i32 kOrthographicFrustum = 1;

class CameraTransform {
public:
    CameraTransform() { clear(); }
    // The live road: the camera-to-world matrix and frustum of a camera.
    CameraTransform(const Matrix4x4& cameraToWorld, const Frustum& frustum, u32 flags);
    CameraTransform(const Matrix4x4& worldToClip, const Vector3& position, i32 depthConvention, u32 flags);

    void clear();
    // Depth convention 1 (clip depth -w..w) is converted to 0..w here. flags 0 = the matrix
    // comes transposed.
    void setWorldToClip(const Matrix4x4& m, const Vector3& position, i32 depthConvention, u32 flags);
    void setCameraToWorld(const Matrix4x4& m);
    void setWorldToCamera(const Matrix4x4& m);
    void getWorldToCamera(Matrix4x4& out) const { out = m_worldToCamera; }
    void getCameraToWorld(Matrix4x4& out) const { out = inverse(m_worldToCamera); }
    void setPerspective(f32 fovDegrees, f32 aspect, f32 near, f32 far);
    // At most 16 planes are kept.
    void setClipPlanes(const Vector4* planes, i32 n);
    void setFlags(u32 flags) { m_flags = flags; }
    void getFrustum(Frustum& out) const { out = m_frustum; }
    void setFrustum(const Frustum& frustum) {
        m_frustum = frustum;
        m_dirty = 1;
    }

    // worldToClip and position from worldToCamera and the frustum, without changing this.
    void computeProjection(Matrix4x4& worldToClip, Vector3& position) const;
    // Stores computeProjection's results and clears dirty.
    void updateProjection();

    const Matrix4x4& getWorldToClip() const { return m_worldToClip; }
    const Vector3& getPosition() const { return m_position; }
    const Vector4* getClipPlanes() const { return m_clipPlanes; }
    i32 getClipPlaneCount() const { return m_clipPlaneCount; }
    i32 getDepthConvention() const { return m_depthConvention; }
    u32 getFlags() const { return m_flags; }
    bool isDirty() const { return m_dirty != 0; }

private:
    Matrix4x4 m_worldToClip;
    Vector4 m_clipPlanes[kMaxClipPlanes];
    Vector3 m_position;
    i32 m_clipPlaneCount = 0;
    i32 m_depthConvention = 0;
    Matrix4x4 m_worldToCamera;
    Frustum m_frustum;
    u32 m_flags = 0;
    u8 m_dirty = 0;
};

} // namespace Kavro::Runtime
