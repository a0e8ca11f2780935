// What the spatial database uses of the object store: an object's flags, its bounds, the
// head of its chain of instances and the exact test of its box against a node's half box.
#pragma once

#include "kavroAABB.hpp"

namespace Kavro {

struct DatabaseInstance;

namespace DatabaseObjects {

// Object flags the database reads.
inline constexpr u32 kAlwaysVisible = 0x20;
inline constexpr u32 kBoundsExact = 0x4000;

u32 flags(i32 object);
AABB bounds(i32 object);
DatabaseInstance*& firstInstance(i32 object);
// Whether the object's world box overlaps box (touching is no overlap).
bool intersectsBox(i32 object, const AABB& box);

} // namespace DatabaseObjects

} // namespace Kavro
