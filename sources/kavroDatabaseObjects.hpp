// What the spatial database uses of the object store: an object's flags, its bounds, the
// head of its chain of instances and the exact test of its box against a node's half box.
#pragma once

#include "kavroObjectData.hpp"
#include "kavroUnplacedObjects.hpp"

namespace Kavro {

struct DatabaseInstance;

namespace DatabaseObjects {

inline constexpr u32 kAlwaysVisible = kObjectAlwaysVisible;
inline constexpr u32 kBoundsExact = kObjectBoundsExact;

inline u32 flags(i32 object) { return g_objectData.record(object).flags; }
inline AABB bounds(i32 object) { return g_objectData.bounds(object).box(); }
inline DatabaseInstance*& firstInstance(i32 object) { return g_objectData.links(object).firstInstance; }
// Lists the object for the walk to report (its first instance was refused), or takes it
// off that list (it was placed, or left the database).
inline void setUnplaced(i32 object, bool unplaced) {
    if (unplaced)
        UnplacedObjects::add(object);
    else
        UnplacedObjects::remove(object);
}
// Whether the object's world box overlaps box (touching is no overlap).
inline bool intersectsBox(i32 object, const AABB& box) { return g_objectData.intersectsBox(object, box); }

} // namespace DatabaseObjects

} // namespace Kavro
