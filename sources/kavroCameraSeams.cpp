// The camera side of the object store's calls, until the cameras exist.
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

} // namespace Kavro::CameraSeams
