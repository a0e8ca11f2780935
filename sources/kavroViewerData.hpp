// The camera as every visibility request describes it to the traversal and, through the
// viewer command, to the host: frustum, motion, projections, both camera matrices, the
// viewport and the orthographic flag.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroMatrix3x4.hpp"

#include <cstddef>

namespace Kavro {

struct ViewerData {
    Frustum frustum;
    // Translation of the camera-to-cell matrix minus the camera's previous position.
    Vector3 motion;
    u32 unused[2] = {};
    Matrix4x4 projection;
    Matrix3x4 cellToCamera = Matrix3x4::identity();
    Matrix3x4 cameraToCell = Matrix3x4::identity();
    Matrix4x4 secondProjection;
    // x0, x1, y0, y1.
    f32 viewport[4] = {};
    i32 width = 0;
    i32 height = 0;
    i32 orthographic = 0;

    // A zero frustum and motion, identity matrices and zero viewport words.
    ViewerData() {
        setIdentity(projection);
        setIdentity(secondProjection);
    }
};

inline constexpr u32 kViewerDataWords = 75;
// In streams a padding word follows the record.
inline constexpr u32 kViewerDataStreamWords = kViewerDataWords + 1;
static_assert(sizeof(ViewerData) == kViewerDataWords * sizeof(u32));
static_assert(offsetof(ViewerData, motion) == 7 * sizeof(u32));
static_assert(offsetof(ViewerData, projection) == 12 * sizeof(u32));
static_assert(offsetof(ViewerData, cellToCamera) == 28 * sizeof(u32));
static_assert(offsetof(ViewerData, cameraToCell) == 40 * sizeof(u32));
static_assert(offsetof(ViewerData, secondProjection) == 52 * sizeof(u32));
static_assert(offsetof(ViewerData, viewport) == 68 * sizeof(u32));
static_assert(offsetof(ViewerData, width) == 72 * sizeof(u32));
static_assert(offsetof(ViewerData, orthographic) == 74 * sizeof(u32));

} // namespace Kavro
