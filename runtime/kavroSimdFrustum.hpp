// A query's viewer laid out for four-wide SSE: frustum and extra planes in world space for
// box tests, and the clip matrix for projecting portals and boxes onto the 128 x 128
// coverage grid. Built once per query on its stack; read-only afterwards.
#pragma once

#include "kavroCameraTransform.hpp"
#include "kavroDequantizer.hpp"
#include "kavroPortal.hpp"

#include <emmintrin.h>

namespace Kavro::Runtime {

inline constexpr i32 kGridMaxCoord = 127;
inline constexpr u32 kMaxFrustumPlanes = 6 + kMaxClipPlanes;

class SimdFrustum {
public:
    explicit SimdFrustum(const CameraTransform& camera);

    void setup(const CameraTransform& camera);
    const Vector4* getPlanes() const { return m_planes; }
    const Vector3& getPosition() const { return m_position; }
    const Matrix4x4& getWorldToClip() const { return m_worldToClip; }
    i32 getPlaneCount() const { return m_planeCount; }
    i32 getDepthConvention() const { return m_depthConvention; }

    // False when the box lies wholly outside one plane: possibly visible otherwise. The
    // corners are four floats each (x, y, z, w) and may be unaligned; w is the homogeneous
    // coordinate, 1 for the planes' distances to count.
    bool testBox(const f32* min4, const f32* max4) const;
    bool testBox(const Vector4& min, const Vector4& max) const { return testBox(&min.x, &max.x); }

    // Screen rectangle {x0, y0, x1, y1} in 0..127 of a quantised portal, and the sum of its
    // corners' w (at least 0) as depth key; false when wholly outside one frustum plane.
    bool projectPortal(i32 rect[4], f32& depth, const Portal& portal, const Dequantizer& dq) const;
    // Screen rectangle in 0..127 of a box; false when outside a frustum or extra plane.
    bool projectBox(i32 rect[4], const Vector3& min, const Vector3& max) const;
    // projectBox plus the normalised depths of the corners (min.x, max.y, min.z / max.z).
    bool projectBoxDepth(i32 rect[4], const Vector3& min, const Vector3& max, f32& depthA, f32& depthB) const;

    // Scalar projection of a quad (12 floats) with true division: corner pairs and their
    // rectangle; behind-the-eye quads get the whole grid.
    bool projectQuad(i32 corners[8], i32 rect[4], const f32 quad[12]) const;
    // The corners of a portal. With check, rejected as projectPortal rejects, and a portal
    // reaching behind the eye gives the whole grid, flag 1 and the clip coordinates.
    struct PortalCorners {
        i32 rect[4];
        u8 behindEye;
        f32 screen[4][2];  // screen coordinates, or clip x and y with behindEye
        f32 clipZW[4][2];
    };
    bool projectPortalCorners(PortalCorners& out, const Portal& portal, const Dequantizer& dq, bool check) const;

private:
    // Clip coordinates of four corners, lane by lane.
    struct Corners4 {
        __m128 x, y, z, w;
    };
    Corners4 transform4(__m128 px, __m128 py, __m128 pz) const;
    // The six inside conditions of four corners, as lane masks in outcode order L R B T N F.
    void conditions(const Corners4& c, bool portalNear, __m128 out[6]) const;
    // OR of the conditions' outcode masks over the lanes: allInside when each condition
    // holds for some corner.
    u32 outcode(const __m128 conditions[6]) const;
    // Folds four corners into the running rectangle.
    void accumulateRect(const Corners4& c, const __m128 cond[6], __m128i& lowX, __m128i& lowY, __m128i& highX,
                        __m128i& highY) const;
    bool testPlaneRange(const f32* min4, const f32* max4, u32 first) const;
    bool projectBoxRect(i32 rect[4], const Vector3& min, const Vector3& max, Corners4 groups[2]) const;

    alignas(16) Vector3 m_position;
    alignas(16) Matrix4x4 m_worldToClip;
    Vector4 m_planes[kMaxFrustumPlanes];
    Vector4 m_testPlanes[kMaxFrustumPlanes];
    Vector4 m_columns[4];
    alignas(16) f32 m_halfSize[4];
    alignas(16) i32 m_maxCoord[4];
    alignas(16) u32 m_outcodeMasks[6][4];
    alignas(16) u32 m_allInside[4];
    i32 m_planeCount = 6;
    i32 m_depthConvention = 0;
    // The test planes four at a time, one vector per component (x of four planes, ...).
    alignas(16) f32 m_planeLanes[(kMaxFrustumPlanes + 3) / 4][4][4];
    // Each element of worldToClip in four lanes.
    alignas(16) f32 m_matrixLanes[16][4];
};

} // namespace Kavro::Runtime
