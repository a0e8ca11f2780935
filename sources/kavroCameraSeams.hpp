// Where the scene store tells the cameras about object slots and cell membership: every
// camera's per-object history and ImpCamera::setCell. Until the cameras exist these calls
// only report to an optional listener.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

class ImpCell;

namespace QZ {
class Camera;
}

namespace CameraSeams {

// Every camera's entry for a reused slot is reset.
void resetObjectEntry(i32 slot);
// Every camera's object entries are resized to the slot count.
void resizeObjectEntries(i32 count);
// Every camera's entries of two slots exchange their contents.
void swapObjectEntries(i32 a, i32 b);
// Every camera updates its hidden-by-bitmask state of a slot.
void updateObjectBitmask(i32 slot, u32 mask);
// ImpCamera::setCell(null) on a camera of a cell that is being destroyed.
void leaveCell(QZ::Camera* camera, ImpCell& cell);

// Observer of the calls above (tests); null when nobody listens.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void resetObjectEntry(i32) {}
    virtual void resizeObjectEntries(i32) {}
    virtual void swapObjectEntries(i32, i32) {}
    virtual void updateObjectBitmask(i32, u32) {}
};

extern Listener* g_listener;

} // namespace CameraSeams

} // namespace Kavro
