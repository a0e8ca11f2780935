// The camera-history broadcast, until the cameras exist: each call reaches the listener.
#include "kavroCameraHistoryBroadcast.hpp"

namespace Kavro::CameraHistoryBroadcast {

constinit Listener* g_listener = nullptr;

namespace {

template <class... Args>
void tell(void (Listener::*call)(Args...), Args... args) {
    if (g_listener)
        (g_listener->*call)(args...);
}

} // namespace

void resetObjectEntry(i32 slot) { tell(&Listener::resetObjectEntry, slot); }
void resizeObjectEntries(i32 count) { tell(&Listener::resizeObjectEntries, count); }
void swapObjectEntries(i32 a, i32 b) { tell(&Listener::swapObjectEntries, a, b); }
void updateObjectBitmask(i32 slot, u32 mask) { tell(&Listener::updateObjectBitmask, slot, mask); }
void resetNodeEntry(i32 node) { tell(&Listener::resetNodeEntry, node); }
void swapNodeEntries(i32 a, i32 b) { tell(&Listener::swapNodeEntries, a, b); }
void resizeNodeEntries(i32 count) { tell(&Listener::resizeNodeEntries, count); }

} // namespace Kavro::CameraHistoryBroadcast
