#include "kavroCameraSeams.hpp"

#include <utility>

namespace Kavro::CameraBroadcast {

namespace {
constinit CameraBroadcastListener* s_listener = nullptr;
}

void resetNodeEntry(i32 node) {
    if (s_listener)
        s_listener->resetNodeEntry(node);
}

void swapNodeEntries(i32 a, i32 b) {
    if (s_listener)
        s_listener->swapNodeEntries(a, b);
}

void resizeNodeEntries(i32 count) {
    if (s_listener)
        s_listener->resizeNodeEntries(count);
}

CameraBroadcastListener* setListener(CameraBroadcastListener* listener) { return std::exchange(s_listener, listener); }

} // namespace Kavro::CameraBroadcast
