// The camera side of the scene store's calls, until the cameras exist.
#include "kavroCameraSeams.hpp"

namespace Kavro::CameraSeams {

constinit Listener* g_listener = nullptr;

void resetObjectEntry(i32 slot) {
    if (g_listener)
        g_listener->resetObjectEntry(slot);
}

void resizeObjectEntries(i32 count) {
    if (g_listener)
        g_listener->resizeObjectEntries(count);
}

void swapObjectEntries(i32 a, i32 b) {
    if (g_listener)
        g_listener->swapObjectEntries(a, b);
}

void resetNodeEntry(i32 node) {
    if (g_listener)
        g_listener->resetNodeEntry(node);
}

void swapNodeEntries(i32 a, i32 b) {
    if (g_listener)
        g_listener->swapNodeEntries(a, b);
}

void resizeNodeEntries(i32 count) {
    if (g_listener)
        g_listener->resizeNodeEntries(count);
}

} // namespace Kavro::CameraSeams
