// Where the object store tells every camera's per-object history about object slots.
// Until the cameras exist these calls only report to an optional listener.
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

// Observer of the calls above (tests); null when nobody listens.
class Listener {
public:
    virtual ~Listener() = default;
    virtual void resetObjectEntry(i32) {}
    virtual void resizeObjectEntries(i32) {}
    virtual void swapObjectEntries(i32, i32) {}
};

extern Listener* g_listener;

} // namespace CameraSeams

} // namespace Kavro
