// The projection, the six bounding planes and the depth offset of a camera's frustum. The
// view looks along +z; depth maps to -1 at the near and +1 at the far distance.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroMatrix.hpp"
#include "kavroVector.hpp"

namespace Kavro {

inline constexpr i32 kOrthographicFrustum = 1;
inline constexpr i32 kFrustumPlaneCount = 6;
// Near and far that a new camera's depth offset is computed from.
inline constexpr f32 kInitialDepthNear = 0.01f;
inline constexpr f32 kInitialDepthFar = 10000.0f;

inline bool isOrthographic(const Frustum& f) { return f.type == kOrthographicFrustum; }

// Equal left and right, top and bottom, or near and far (or a value that is not a number)
// make the projection singular: such a frustum is not used.
bool isDegenerateFrustum(const Frustum& f);

// Row-major projection of the frustum (orthographic when its type is 1).
void buildProjection(Matrix4x4& out, const Frustum& f);

// The frustum's planes in camera space, inside on the positive side: near, far, left,
// right, top, bottom. Perspective side planes pass through the eye and are not normalised.
void buildFrustumPlanes(Vector4 (&out)[kFrustumPlaneCount], const Frustum& f);

// (far - near) / (far x near) x factor.
f32 depthOffset(f32 nearDistance, f32 farDistance, f32 factor);

} // namespace Kavro
