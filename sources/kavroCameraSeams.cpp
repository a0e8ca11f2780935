// The camera side of the scene store's calls, until the cameras exist.
#include "kavroCameraSeams.hpp"

#include "kavroHandleStandIn.hpp"
#include "kavroImpCell.hpp"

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

void updateObjectBitmask(i32 slot, u32 mask) {
    if (g_listener)
        g_listener->updateObjectBitmask(slot, mask);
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

// What ImpCamera::setCell(null) does to the cell: the camera holds itself while the cell
// gives up its reference, then lets go, which may destroy it.
void leaveCell(QZ::Camera* camera, ImpCell& cell) {
    camera->applyAddReference();
    cell.removeCamera(camera);
    camera->applyRelease();
}

} // namespace Kavro::CameraSeams
