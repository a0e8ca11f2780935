// The camera description that travels with every visibility request and reaches the host
// through Commander::Viewer: 75 words, followed by one padding word in streams.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

inline constexpr u32 kViewerDataWords = 75;
// The viewer and its padding word, as a stream carries them.
inline constexpr u32 kViewerStreamWords = kViewerDataWords + 1;

// Fields in their word order; a constructed record holds a zero frustum and motion and
// identity matrices.
struct ViewerData {
    Frustum frustum;
    // Translation of the camera-to-cell matrix minus the previous camera position.
    Vector3 motion;
    u32 unused[2] = {};
    Matrix4x4 projection = identityProjection();
    Matrix3x4 cellToCamera = Matrix3x4::identity();
    Matrix3x4 cameraToCell = Matrix3x4::identity();
    Matrix4x4 secondProjection = identityProjection();
    // x0, x1, y0, y1.
    f32 viewport[4] = {};
    i32 sizes[2] = {};
    // 1 for an orthographic camera, else 0.
    i32 orthographic = 0;

    static Matrix4x4 identityProjection() {
        Matrix4x4 m;
        m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
        return m;
    }
};

static_assert(sizeof(ViewerData) == kViewerDataWords * sizeof(u32));

} // namespace Kavro
