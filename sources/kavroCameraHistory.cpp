// The API worker's upkeep of one camera's history.
#include "kavroCameraHistory.hpp"

namespace Kavro {

void CameraHistory::updateBitmaskHidden(i32 slot, u32 objectMask, u32 cameraMask) {
    // A zero mask on either side shares no bit, so it hides the object.
    if (CameraObjectEntry* entry = objectEntry(slot))
        entry->set(CameraObjectEntry::kHiddenByBitmask, (objectMask & cameraMask) == 0);
}

void CameraHistory::resetObjectEntry(i32 slot) {
    // A slot outside the current count is ignored.
    if (CameraObjectEntry* entry = objectEntry(slot))
        entry->reset();
}

void CameraHistory::resetNodeEntry(i32 node) {
    if (CameraNodeEntry* entry = nodeEntry(node))
        entry->reset();
}

void CameraHistory::swapObjectEntries(i32 a, i32 b) {
    // Both entries must exist, or neither changes: swapping with an index past the count leaves
    // the valid one as it was.
    if (objectEntry(a) && objectEntry(b))
        m_objects.swap(a, b);
}

void CameraHistory::swapNodeEntries(i32 a, i32 b) {
    if (nodeEntry(a) && nodeEntry(b))
        m_nodeData.swap(a, b);
}

} // namespace Kavro
