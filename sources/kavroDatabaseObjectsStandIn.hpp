// Stand-in for the object store as the database sees it, until the store itself is
// merged: per object its flags, bounds, world box (an axis-aligned box, the bounds unless
// set apart) and the head of its instance chain. Replaced by the object store.
#pragma once

#include "kavroDatabaseObjects.hpp"

namespace Kavro::DatabaseObjectsStandIn {

void resize(i32 count);
void set(i32 object, u32 flags, const AABB& bounds);
void setFlags(i32 object, u32 flags);
// Sets the bounds and the world box.
void setBounds(i32 object, const AABB& bounds);
// The box intersectsBox tests, when it is to differ from the bounds.
void setWorldBox(i32 object, const AABB& world);
AABB worldBox(i32 object);

} // namespace Kavro::DatabaseObjectsStandIn
