// The camera-history broadcast: each call reaches every live camera's history, and the
// listener when a test has set one.
#include "kavroCameraHistoryBroadcast.hpp"

#include "kavroImpCamera.hpp"

namespace Kavro::CameraHistoryBroadcast {

constinit Listener* g_listener = nullptr;

namespace {

// Args is deduced from the listener method and from the values, so both must agree exactly: an i32
// method takes an i32 argument.
template <class... Args>
void tell(void (Listener::*call)(Args...), Args... args) {
    if (g_listener)
        (g_listener->*call)(args...);
}

} // namespace

void resetObjectEntry(i32 slot) {
    // The cameras go first, so a listener that looks at a history sees it already changed.
    ImpCamera::resetObjectEntry(slot);
    tell(&Listener::resetObjectEntry, slot);
}
bool resizeObjectEntries(i32 count) {
    // On failure the listener hears nothing, though some cameras may already have the new count;
    // the caller's resize back is a call of its own and is reported if it succeeds.
    if (!ImpCamera::resizeObjectEntries(count))
        return false;
    tell(&Listener::resizeObjectEntries, count);
    return true;
}
void swapObjectEntries(i32 a, i32 b) {
    ImpCamera::swapObjectEntries(a, b);
    tell(&Listener::swapObjectEntries, a, b);
}
void updateObjectBitmask(i32 slot, u32 mask) {
    ImpCamera::updateObjectBitmask(slot, mask);
    tell(&Listener::updateObjectBitmask, slot, mask);
}
void resetNodeEntry(i32 node) {
    ImpCamera::resetNodeEntry(node);
    tell(&Listener::resetNodeEntry, node);
}
void swapNodeEntries(i32 a, i32 b) {
    ImpCamera::swapNodeEntries(a, b);
    tell(&Listener::swapNodeEntries, a, b);
}
bool resizeNodeEntries(i32 count) {
    // As for objects, only a resize that every camera managed is reported.
    if (!ImpCamera::resizeNodeEntries(count))
        return false;
    tell(&Listener::resizeNodeEntries, count);
    return true;
}

} // namespace Kavro::CameraHistoryBroadcast
