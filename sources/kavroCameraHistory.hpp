// A camera's history of what it saw: one entry per object slot and one per database node,
// in paged arrays that the API worker keeps aligned with the object store and the database
// and that the traversal reads and writes in place through the descriptors of a request.
#pragma once

#include "kavroCameraNodeEntry.hpp"
#include "kavroCameraObjectEntry.hpp"
#include "kavroFastData.hpp"

namespace Kavro {

class DataStreamWriter;

inline constexpr const char* kNodeHistoryTag = "m_nodeData";

class CameraHistory {
public:
    CameraHistory() = default;
    CameraHistory(const CameraHistory&) = delete;
    CameraHistory& operator=(const CameraHistory&) = delete;

    // Entries of pages that appear start at zero; pages are kept when the count shrinks and
    // reused, as they were, when it grows back; 0 frees every page.
    // False, with the count as it was, when the host refuses memory.
    bool resizeObjectEntries(i32 count) { return m_objects.resize(count); }
    bool resizeNodeEntries(i32 count) { return m_nodeData.resize(count, kNodeHistoryTag); }

    // Sets the hidden-by-bitmask bit of the slot's entry exactly when the two masks share
    // no bit; nothing else of the entry changes.
    void updateBitmaskHidden(i32 slot, u32 objectMask, u32 cameraMask);

    void resetObjectEntry(i32 slot);
    void resetNodeEntry(i32 node);
    void swapObjectEntries(i32 a, i32 b);
    void swapNodeEntries(i32 a, i32 b);

    // The descriptors a request carries (count, page count, array and hold-count address).
    void writeObjectSet(DataStreamWriter& writer) { m_objects.writeDescriptor(writer); }
    void writeNodeSet(DataStreamWriter& writer) { m_nodeData.writeDescriptor(writer); }

    // Frees the pages and page tables of both arrays.
    void destroy() {
        m_objects.destroy();
        m_nodeData.destroy();
    }

    i32 objectCount() const { return m_objects.count(); }
    i32 nodeCount() const { return m_nodeData.count(); }
    // Entry access for indices below the count; out-of-range indices give null.
    CameraObjectEntry* objectEntry(i32 slot) {
        return slot >= 0 && slot < objectCount() ? m_objects.get(slot) : nullptr;
    }
    CameraNodeEntry* nodeEntry(i32 node) { return node >= 0 && node < nodeCount() ? m_nodeData.get(node) : nullptr; }
    const FastData<CameraObjectEntry>& objects() const { return m_objects; }
    const FastData<CameraNodeEntry>& nodes() const { return m_nodeData; }

private:
    FastData<CameraObjectEntry> m_objects;
    FastData<CameraNodeEntry> m_nodeData;
};

} // namespace Kavro
