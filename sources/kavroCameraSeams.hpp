// Where the scene store tells every camera's history about object slots and database node
// indices. Until the cameras exist these calls only report to an optional listener.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

namespace CameraSeams {

// Every camera's entry for a reused slot is reset.
void resetObjectEntry(i32 slot);
// Every camera's object entries are resized to the slot count.
void resizeObjectEntries(i32 count);
// Every camera's entries of two slots exchange their contents.
void swapObjectEntries(i32 a, i32 b);
// Every camera's entry for a node index given to a new node is reset.
void resetNodeEntry(i32 node);
// Every camera's entries of two node indices exchange their contents.
void swapNodeEntries(i32 a, i32 b);
// Every camera's node entries are resized to the node index count.
void resizeNodeEntries(i32 count);

// Observer of the calls above (tests); null when nobody listens.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void resetObjectEntry(i32) {}
    virtual void resizeObjectEntries(i32) {}
    virtual void swapObjectEntries(i32, i32) {}
    virtual void resetNodeEntry(i32) {}
    virtual void swapNodeEntries(i32, i32) {}
    virtual void resizeNodeEntries(i32) {}
};

extern Listener* g_listener;

} // namespace CameraSeams

} // namespace Kavro
