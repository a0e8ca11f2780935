// Clipping of convex polygons against one plane, edge by edge.
#pragma once

#include "kavroVectorMath.hpp"

namespace Kavro {

// Keeps the part of the polygon with n.p + w >= 0 and returns its vertex count (at most
// count + 1 vertices go to out, which must not overlap in); 0 when no vertex has
// n.p + w > 0.
u32 clipPolygon(Vector3* out, const Vector3* in, u32 count, const Vector4& plane);

// The same for homogeneous vertices against the near plane, keeping z + w >= 0.
u32 clipPolygonNear(Vector4* out, const Vector4* in, u32 count);

} // namespace Kavro
