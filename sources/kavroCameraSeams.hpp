// The per-camera history upkeep that the scene store broadcasts to every live camera when
// node indices are given out, exchanged or their count changes. The camera side walks
// its camera list here; until cameras exist the broadcasts reach at most one listener.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

// Receives the broadcasts in place of the cameras (tests record them through one).
class CameraBroadcastListener {
public:
    virtual ~CameraBroadcastListener() = default;
    virtual void resetNodeEntry(i32 node) = 0;
    virtual void swapNodeEntries(i32 a, i32 b) = 0;
    virtual void resizeNodeEntries(i32 count) = 0;
};

namespace CameraBroadcast {

// Every camera's entry for the node index is reset (a new node took the index).
void resetNodeEntry(i32 node);
// Every camera's entries of two node indices exchange their contents.
void swapNodeEntries(i32 a, i32 b);
// Every camera's node entries follow the database's node index count.
void resizeNodeEntries(i32 count);

// Installs the listener (null for none); returns the previous one.
CameraBroadcastListener* setListener(CameraBroadcastListener* listener);

} // namespace CameraBroadcast

} // namespace Kavro
