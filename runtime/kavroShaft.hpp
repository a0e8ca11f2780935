// Planes that enclose two boxes and the space between them (a shaft), and the test of a box
// against such a set. The ray caster's box reachability and the portal path visualiser cut
// portals with them. A plane (n, d) holds p inside when n . p + d >= 0.
#pragma once

#include "kavroBox.hpp"

namespace Kavro::Runtime {

// Most planes hullPlanes adds: 8 edge planes (see silhouettePlanes) and the 6 of the union.
inline constexpr i32 kMaxHullPlanes = 14;

// Through a, b and c: n = (b - a) x (c - a), not normalised; d = -(n . a).
Vector4 planeFromPoints(const Vector3& a, const Vector3& b, const Vector3& c);
// The six faces of box, inside towards it: -x, -y, -z sides first, then +x, +y, +z.
void boxPlanes(const Box& box, Vector4 out[6]);
// Appends at planes[count]: one plane per edge of a along which a sticks out beyond b on
// one axis while b sticks out beyond a on a later one, through that edge of a and the
// parallel edge of b, with both boxes on its inside.
void silhouettePlanes(const Box& a, const Box& b, Vector4* planes, i32& count);
// Appends at planes[count] (room for kMaxHullPlanes more) the planes of a shaft holding a,
// b and the space between them.
void hullPlanes(const Box& a, const Box& b, Vector4* planes, i32& count);
// False when the box lies wholly outside one of the planes; true for count 0.
bool boxInsidePlanes(const Box& box, const Vector4* planes, i32 count);
// Grows a to hold b.
void boxUnion(Box& a, const Box& b);

} // namespace Kavro::Runtime
