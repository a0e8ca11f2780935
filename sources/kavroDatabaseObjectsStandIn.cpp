/*
 * Keeps one record per object index in a file-local array and answers the database's object
 * queries from it. The setters below write the same records that the query functions read, so
 * resize must cover an index before either side uses it.
 */
#include "kavroDatabaseObjectsStandIn.hpp"

#include "kavroFastData.hpp"

namespace Kavro {

namespace {

struct StandInObject {
    u32 flags;
    AABB bounds;
    AABB world;
    DatabaseInstance* firstInstance;
};

constinit FastData<StandInObject> s_objects;

StandInObject& object(i32 index) { return *s_objects.get(index); }

} // namespace

namespace DatabaseObjects {

u32 flags(i32 index) { return object(index).flags; }
AABB bounds(i32 index) { return object(index).bounds; }
DatabaseInstance*& firstInstance(i32 index) { return object(index).firstInstance; }

bool intersectsBox(i32 index, const AABB& box) {
    const AABB& b = object(index).world;
    // One separated axis is enough to reject. Faces that only meet are separated: a box ending at
    // 5 misses a world box starting at 5.
    for (u32 axis = 0; axis < 3; ++axis)
        if (box.max[axis] <= b.min[axis] || box.min[axis] >= b.max[axis])
            return false;
    return true;
}

} // namespace DatabaseObjects

namespace DatabaseObjectsStandIn {

void resize(i32 count) {
    i32 old = s_objects.count();
    s_objects.resize(count);
    // Growing leaves existing objects as they were; shrinking skips the loop.
    for (i32 i = old; i < count; ++i)
        object(i) = StandInObject{0, AABB{}, AABB{}, nullptr};
}

void set(i32 index, u32 flags, const AABB& bounds) {
    object(index).flags = flags;
    setBounds(index, bounds);
}

void setFlags(i32 index, u32 flags) { object(index).flags = flags; }
// This overwrites a world box set apart earlier, so setWorldBox has to come after it.
void setBounds(i32 index, const AABB& bounds) { object(index).bounds = object(index).world = bounds; }
void setWorldBox(i32 index, const AABB& world) { object(index).world = world; }
AABB worldBox(i32 index) { return object(index).world; }

} // namespace DatabaseObjectsStandIn

} // namespace Kavro
