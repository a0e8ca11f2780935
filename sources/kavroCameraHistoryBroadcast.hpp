// The camera-history broadcast: how the scene store tells every camera's history about
// object slots, object bitmasks and database node indices. A one-way channel; the cameras
// apply each call to their own history, and an optional listener (tests) hears them too.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

namespace CameraHistoryBroadcast {

// Every camera's entry for a reused slot is reset.
void resetObjectEntry(i32 slot);
// Every camera's object entries are resized to the slot count; false when some camera's
// could not grow (the caller then resizes back to the count it keeps).
bool resizeObjectEntries(i32 count);
// Every camera's entries of two slots exchange their contents.
void swapObjectEntries(i32 a, i32 b);
// An object's new bitmask, on the history of every camera.
void updateObjectBitmask(i32 slot, u32 mask);
// Every camera's entry for a node index given to a new node is reset.
void resetNodeEntry(i32 node);
// Every camera's entries of two node indices exchange their contents.
void swapNodeEntries(i32 a, i32 b);
// Every camera's node entries are resized to the node index count; false as above.
bool resizeNodeEntries(i32 count);

// Observer of the calls above (tests); null when nobody listens.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void resetObjectEntry(i32) {}
    virtual void resizeObjectEntries(i32) {}
    virtual void swapObjectEntries(i32, i32) {}
    virtual void updateObjectBitmask(i32, u32) {}
    virtual void resetNodeEntry(i32) {}
    virtual void swapNodeEntries(i32, i32) {}
    virtual void resizeNodeEntries(i32) {}
};

extern Listener* g_listener;

} // namespace CameraHistoryBroadcast

} // namespace Kavro
