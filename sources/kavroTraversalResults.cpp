// Query results of the traversal: each answer matched with the references of its query,
// the camera's history updated, and a visible answer continuing the walk.
#include "kavroTraversal.hpp"

#include "kavroAssert.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroTraversalFlag.hpp"

namespace Kavro {

void Traversal::readResults(bool carryOn, u32 frame) {
    m_issuedWriter.flush();
    const i32 result = i32(m_resultsReader.readWord());
    const u32 n = m_issuedReader.readWord();
    KAVRO_ASSERT(n >= 1 && n <= u32(kQueryGroupBoxes));
    for (u32 i = 0; i < n; ++i) {
        const TraversalRef ref(m_issuedReader.readWord());
        --m_outstandingIds;
        processResult(ref, result, frame, carryOn, n > 1);
    }
}

void Traversal::processResult(TraversalRef ref, i32 result, u32 frame, bool carryOn, bool multi) {
    const bool visible = result > 0;
    const i32 index = i32(ref.index());
    const bool object = ref.kind() == TraversalRef::kObject;
    // A reference to an index the request does not hold has nothing to update.
    if (object ? !isObject(index) : !isNode(index))
        return;
    updateHistory(ref, visible, frame, multi);
    if (frame == m_cameraFrame && visible && carryOn && ref.hiddenBefore()) {
        if (multi) {
            TraversalRef alone = ref;
            alone.setFlag(TraversalRef::kGroupable, false);
            scheduleQuery(alone, frame, frame, queryBoxOf(alone));
        } else if (object) {
            reportVisible(index, *m_view.objectRecords.get(index), *m_view.objectEntries.get(index));
        } else {
            // Planes 7 to 31 are not in the reference: the request's own come back with it.
            pushNode(index, ref.planeMask() | (m_requestMask & ~TraversalRef::kPlaneMaskBits), getNodeBox(index));
        }
    }
    if (!visible && ref.visibleBefore() && !ref.hiddenBefore())
        g_budgetCarry += m_budgetRatio;
}

void Traversal::updateHistory(TraversalRef ref, bool visible, u32 frame, bool multi) {
    const i32 index = i32(ref.index());
    if (ref.kind() == TraversalRef::kObject) {
        CameraObjectEntry& entry = *m_view.objectEntries.get(index);
        if (!multi) {
            entry.update(visible, frame);
            entry.set(CameraObjectEntry::kGroupVisible, false);
        } else if (visible) {
            if (m_flags & kTraversalNoWait)
                entry.set(CameraObjectEntry::kGroupVisible, true);
        } else {
            entry.update(false, frame);
        }
        return;
    }
    if (!multi || !visible || (m_flags & kTraversalNoWait))
        m_view.nodeEntries.get(index)->update(visible, frame);
}

} // namespace Kavro
