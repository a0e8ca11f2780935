// Faces of an axis-aligned box, for drawing portals and building flat boxes on a plane.
#pragma once

#include "kavroBox.hpp"

namespace Kavro::Runtime {

// Corner c of a box: bit 0 takes x from max (else min), bit 1 y, bit 2 z.
Vector3 getBoxCorner(const Box& box, u32 corner);
// The four corners of face 0..5 (faces 0-2 at min x, y, z wound one way; 3-5 at max).
void getBoxFaceCorners(const Box& box, u32 face, Vector3 out[4]);
// Flattens the box onto one face: i < 3 sets max[i] = min[i], otherwise min[i-3] = max[i-3].
void collapseBoxAxis(Box& box, u32 i);

} // namespace Kavro::Runtime
