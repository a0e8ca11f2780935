// The occlusion-culling walk of one request: the main loop that interleaves the walk with
// reading query results, the node decision, the current node and its objects, and the
// per-object tests that end in a report or a query.
#include "kavroTraversal.hpp"

#include "kavroAssert.hpp"
#include "kavroGeometry.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroRandom.hpp"
#include "kavroSystem.hpp"
#include "kavroTraversalBoxes.hpp"
#include "kavroTraversalFlag.hpp"
#include "kavroUnplacedObjects.hpp"

namespace Kavro {

namespace {

// Walks the node tree with a stack, one current node and a ring of pending objects. A popped node
// either becomes current or is queried; the current node queues its objects in the ring and pushes
// its children; each pending object is then culled, reported, queried, or both reported and
// queried. Items hidden before wait for their answer, and a visible one re-enters through
// processResult. The count of outstanding ids limits new queries, and the history entries carry
// each outcome to the next frame.
constexpr Vector4 kNodeQueryBoxColour(0.2f, 1.0f, 0.2f, 0.5f);
// A node not hidden before is queried only when the low four random bits are all zero, one value
// in 16.
constexpr u32 kRandomQueryMask = 15;
// A hidden-before object under the conservative flag: at least this many hidden updates.
constexpr u32 kConservativeHiddenRun = 3;
// Objects of this cost are still queried, but never marked groupable or visible before.
constexpr u32 kRenderCostAlone = 2;
// Deeper than any database the store builds; guards the fail-open walk of a subtree.
constexpr u32 kMaxSubtreeDepth = 4096;

u32 renderCost(const ObjectRecord& record) { return (record.flags & kRenderCostMask) >> kRenderCostShift; }

} // namespace

// Under the no-wait flag this holds even with no ids left. decideQuery and processObject therefore
// check the limit again themselves and, when it is reached, go on without a query.
bool Traversal::hasRoom() const {
    return m_outstandingIds + kOutstandingSlack < kMaxOutstandingIds || (m_flags & kTraversalNoWait);
}

// The three cases mirror the three inner loops of traverse: expanding the current node needs an
// empty ring, emptying the ring needs room for queries, and popping needs room, an empty ring and
// no current node.
bool Traversal::canWork() const {
    const bool ringEmpty = m_pendingCount == 0;
    const bool room = hasRoom();
    return (m_currentNodeCount && ringEmpty) || (room && !ringEmpty) ||
           (!m_currentNodeCount && ringEmpty && m_nodeStackCount && room);
}

// Unflushed reports, unsent queries and budget candidates count as work too, so traverse cannot
// end while one of them is left.
bool Traversal::hasLocalWork() const {
    return !m_visibleFlushed || m_nodeStackCount || m_pendingCount || m_currentNodeCount || m_budgetCandidates ||
           m_queuedQueries;
}

void Traversal::readOneResult(bool carryOn, u32 frame) {
    System::atomicExchange(m_wtWaiting, 1);
    readResults(carryOn, frame);
    System::atomicExchange(m_wtWaiting, 0);
}

void Traversal::traverse() {
    // flushVisible reserves only for the batch after it, so the first batch's room must be
    // reserved before anything is reported.
    m_visibleWriter.reserve(kMaxVisiblePerHeader * kVisibleRecordWords);
    writeCommand(kHeaderFrameBegin, 0, 0, 0, true);
    beginFrame();
    reportAlwaysVisible();
    reportUnplaced();
    // The queries the camera's previous request left unanswered update the history only.
    m_outstandingIds = i32(m_carryReader.readWord());
    // These answers are dated one frame back and must be in before the walk, which reads the
    // history to decide what was hidden.
    while (m_outstandingIds > 0)
        readOneResult(false, m_cameraFrame - 1);
    m_outstandingIds += m_presetOutstanding;
    const u32 frame = m_cameraFrame;
    const bool noWait = (m_flags & kTraversalNoWait) != 0;
    for (;;) {
        // Without the no-wait flag the walk also stays for its unanswered queries, since an answer
        // can push a node again. With it, they are left to the camera's next request.
        if (!hasLocalWork() && (noWait || m_outstandingIds <= 0))
            break;
        // Results are read when the walk cannot go on by itself. When it is stuck with
        // work it cannot do (no room for queries) and every issued query is announced, it
        // blocks on one result instead of spinning: a host that answers only when the
        // traversal waits must not leave it turning forever.
        while (!(noWait && m_budgetCandidates == 0) && m_outstandingIds > 0 && !canWork() &&
               (m_resultsReader.hasData() || !hasLocalWork() || (m_queuedQueries == 0 && m_visibleFlushed)))
            readOneResult(true, frame);
        // One stage feeds another: a popped node can become current, and its objects fill the
        // ring. The loops repeat until none can go on.
        while (canWork()) {
            while (m_currentNodeCount && m_pendingCount == 0)
                processVisibleNode();
            while (hasRoom() && m_pendingCount)
                processPending(frame);
            while (!m_currentNodeCount && m_pendingCount == 0 && m_nodeStackCount && hasRoom())
                popNode(frame);
        }
        if (!m_visibleFlushed) {
            flushVisible();
            m_visibleFlushed = 1;
        }
        if (m_groupCount)
            flushQueryGroup();
        flushQueries();
        // Budget queries wait until stack, current node and ring are all empty.
        if (!m_nodeStackCount && !m_currentNodeCount && !m_pendingCount) {
            issueBudgetQueries();
            flushQueries();
        }
        m_issuedWriter.flush();
    }
    sendStatistics();
    // Preset ids count against the limit during the walk but are not carried over: with 2 preset
    // and 5 others unanswered, the count is 7 and 5 is written for the next request.
    m_outstandingIds -= m_presetOutstanding;
    m_presetOutstanding = 0;
    m_carryWriter.write(u32(m_outstandingIds));
    m_carryWriter.flush();
    m_outstandingIds = 0;
}

// These objects get no distance, volume or occlusion test.
void Traversal::reportAlwaysVisible() {
    if (!isNode(m_unboundedNode))
        return;
    NodeObjectCursor objects;
    objects.start(getNode(m_unboundedNode), *m_view.nodeRecords.get(m_unboundedNode));
    objects.forEach([this](i32 object) {
        if (isObject(object))
            reportVisible(object, *m_view.objectRecords.get(object), *m_view.objectEntries.get(object));
    });
}

// Objects of the cell that its database had no memory to place are in no node: they are
// reported as they are, unless hidden or disabled.
void Traversal::reportUnplaced() {
    if (isNode(m_unboundedNode))
        UnplacedObjects::forEachIn(m_unboundedNode, [this](i32 object) { reportIfShown(object); });
}

// The stack must not be empty, and no node may be current: setCurrentNode would refuse the popped
// node and it would be lost. The loop in traverse checks both.
void Traversal::popNode(u32 frame) {
    const NodeStackEntry top = m_nodeStack[--m_nodeStackCount];
    decideQuery(top.node, top.planeMask, top.box, frame);
}

// Ends in one of three ways: the node becomes current at once, it becomes current while a query
// refreshes its history, or, if hidden before, it waits for its answer and its subtree stays
// unwalked until then.
void Traversal::decideQuery(i32 node, u32 planeMask, const AABB& box, u32 frame) {
    if (!isNode(node))
        return;
    CameraNodeEntry& entry = *m_view.nodeEntries.get(node);
    const DatabaseNodeRecord& record = *m_view.nodeRecords.get(node);
    // Read before addVisible below, so it still describes the node's history from before this
    // visit.
    const u32 hiddenRun = entry.hiddenRun();
    const bool close = isCloseToCamera(box, planeMask);
    if (close) {
        entry.addVisible();
        entry.setFrame(frame);
    }
    const u32 lastFrame = entry.frame();
    // Node frames are 30 bits: the difference is taken in that width.
    const bool hiddenBefore = hiddenRun > 0 && ((frame - lastFrame) & CameraNodeEntry::kFrameMask) <= 1;

    bool query;
    if (!(m_flags & kTraversalTemporalCoherence))
        query = false;
    else if ((record.child[0] != kNoNode || record.child[1] != kNoNode) && (m_flags & kTraversalNoWait))
        query = false;
    else if (planeMask != 0 && (m_flags & kTraversalConservative))
        query = false;
    else if (!hiddenBefore && (g_random.next() & kRandomQueryMask) != 0)
        query = false;
    else
        query = !close;
    if (m_flags & kTraversalNoDeferring)
        query = false;

    // When ids run out the node is walked as if visible, so a shortage costs work but drops
    // nothing.
    if (!(m_flags & kTraversalConservative) && query && m_outstandingIds + kOutstandingSlack < kMaxOutstandingIds) {
        // With queries turned off, the history alone decides: a node with a hidden run is skipped
        // together with its subtree.
        if (m_flags & kTraversalNoQueries) {
            if (entry.hiddenRun() == 0)
                setCurrentNode(node, planeMask, box, record, entry);
            return;
        }
        // A node not hidden before is walked now, and its answer serves only the history.
        if (!hiddenBefore)
            setCurrentNode(node, planeMask, box, record, entry);
        // The reference has room for planes 0 to 6 only. A mask of 0x85 travels as 0x05, and
        // processResult adds the request's own higher planes when it pushes the node again.
        u32 word = (u32(node) & TraversalRef::kIndexMask) | ((planeMask & TraversalRef::kPlaneMaskBits) << 20) |
                   (u32(TraversalRef::kNode) << TraversalRef::kKindShift);
        if (hiddenBefore)
            word |= TraversalRef::kHiddenBefore | TraversalRef::kGroupable;
        // The query uses the node's query box, not the box narrowed by splits that the walk
        // carries.
        Matrix3x4 queryBox;
        obbFromAABB(queryBox, getNodeQueryBox(node));
        scheduleQuery(TraversalRef(word), frame, lastFrame, queryBox);
        return;
    }
    setCurrentNode(node, planeMask, box, record, entry);
}

bool Traversal::setCurrentNode(i32 node, u32 planeMask, const AABB& box, const DatabaseNodeRecord& record,
                               CameraNodeEntry& entry) {
    if (m_currentNodeCount)
        return false;
    m_currentNode.box = box;
    m_currentNode.record = record;
    m_currentNode.node = node;
    m_currentNode.planeMask = planeMask;
    m_currentNodeCount = 1;
    m_nodeObjects.start(getNode(node), record);
    entry.word2 = m_cameraFrame;
    return true;
}

void Traversal::processVisibleNode() {
    const NodeStackEntry& current = m_currentNode;
    // False means objects remain or the ring is full. The node stays current and is taken up again
    // once the ring is empty.
    if (!processNodeObjects(current.node, current.planeMask, current.record))
        return;
    const u32 axis = current.record.axis();
    const f32 split = current.record.splitPosition;
    // The split cuts the box along one axis: for 0 to 10 split at 4, child 0 gets 0 to 4 and child
    // 1 gets 4 to 10.
    AABB childBox[2] = {current.box, current.box};
    childBox[0].max[axis] = split;
    childBox[1].min[axis] = split;
    // The child on the camera's side is pushed last, so it is taken first.
    const i32 order[2] = {m_view.position[axis] < split ? 1 : 0, m_view.position[axis] < split ? 0 : 1};
    for (i32 side : order) {
        const i32 child = current.record.child[side];
        if (!isNode(child))
            continue;
        // Each child starts from its own copy of the parent's mask, so a change made for one side
        // cannot reach the other.
        u32 mask = current.planeMask;
        if (!cullNode(child, mask, childBox[side]))
            pushNode(child, mask, childBox[side]);
    }
    m_currentNodeCount = 0;
}

// The record's objects are read through the cursor that setCurrentNode started on it.
bool Traversal::processNodeObjects(i32, u32 planeMask, const DatabaseNodeRecord&) {
    // Handles at most kNodeObjectsPerCall objects a call. m_nodeObjectCursor keeps the position
    // between calls, and the result is true only once all objects of the node have been passed.
    const i32 count = m_nodeObjects.count();
    if (count > 0) {
        u32 indices[kNodeObjectsPerCall];
        const i32 n = m_nodeObjects.read(m_nodeObjectCursor, indices, kNodeObjectsPerCall);
        // The batch's history entries and records are asked for ahead, as the walk would
        // otherwise spend its time waiting for each in turn.
        for (i32 i = 0; i < n; ++i) {
            const i32 object = i32(indices[i]);
            if (isObject(object)) {
                System::prefetch(m_view.objectEntries.get(object));
                const ObjectRecord* record = m_view.objectRecords.get(object);
                System::prefetch(record);
                // The address is the record's last byte, so a record that runs over a cache line
                // boundary has its end fetched too.
                System::prefetch(reinterpret_cast<const char*>(record + 1) - 1);
            }
        }
        for (i32 i = 0; i < n; ++i) {
            const i32 object = i32(indices[i]);
            if (isObject(object)) {
                CameraObjectEntry& entry = *m_view.objectEntries.get(object);
                // The frame stamp lets an object that lies in several nodes into the ring once per
                // frame, with the plane mask of the node that queued it first.
                if (!entry.has(CameraObjectEntry::kHiddenByBitmask) && entry.pendingFrame != m_cameraFrame) {
                    // Leaving before the cursor moves and before the entry is stamped makes the
                    // next call start again at this same object.
                    if (m_pendingCount == kPendingObjects)
                        return false;
                    PendingObject& pending = m_pending[m_pendingWrite];
                    m_pendingWrite = m_pendingWrite + 1 == kPendingObjects ? 0 : m_pendingWrite + 1;
                    ++m_pendingCount;
                    // The copy must precede the changes to the entry below: processObject judges
                    // the object by this snapshot.
                    pending.entry = entry;
                    pending.record = m_view.objectRecords.get(object);
                    pending.ref = TraversalRef::make(u32(object), TraversalRef::kObject);
                    pending.planeMask = planeMask;
                    entry.pendingFrame = m_cameraFrame;
                    entry.planeMask = planeMask;
                    entry.set(CameraObjectEntry::kReportedVisible, false);
                    m_nodeObjectsQueued = 1;
                }
            }
            // Skipped objects advance the cursor as well, or the node would never finish.
            ++m_nodeObjectCursor;
        }
    }
    if (m_nodeObjectCursor < count)
        return false;
    // setCurrentNode does not reset the cursor, so it must be back at 0 before the next node
    // starts.
    m_nodeObjectCursor = 0;
    if (m_nodeObjectsQueued && (m_libraryFlags & kDrawNodeQueryBoxes))
        drawAABB(kDrawNodeQueryBoxes, getNodeQueryBox(m_currentNode.node), kNodeQueryBoxColour);
    m_nodeObjectsQueued = 0;
    return true;
}

void Traversal::processPending(u32 frame) {
    const PendingObject pending = m_pending[m_pendingRead];
    m_pendingRead = m_pendingRead + 1 == kPendingObjects ? 0 : m_pendingRead + 1;
    --m_pendingCount;
    processObject(pending.ref, pending.planeMask, frame, pending.record->worldBox, *pending.record, pending.entry);
}

// Runs the culling tests first, then the cases that need no query, and queries last. Returning
// without a report leaves the object out of the frame, unless a query marked hidden before is
// pending and comes back visible.
void Traversal::processObject(TraversalRef ref, u32 planeMask, u32 frame, const Matrix3x4& worldBox,
                              const ObjectRecord& record, const CameraObjectEntry& snapshot) {
    const i32 object = i32(ref.index());
    CameraObjectEntry& entry = *m_view.objectEntries.get(object);
    const Vector3 centre = worldBox.getColumn(3);
    if ((m_flags & kTraversalDistanceTest) && record.has(kObjectDistanceTest)) {
        // Distance is measured to the box centre, and squares are compared to save the root. With
        // a near distance of 5, a centre 3 away gives 9 against 25 and is culled.
        const f32 d2 = lengthSquared(centre - m_view.position);
        const f32 nearDistance = record.nearCullDistance;
        const f32 farDistance = record.farCullDistance;
        // A near distance of 0 or less culls nothing (squared, a negative one would).
        if (d2 > farDistance * farDistance || (nearDistance > 0.0f && d2 < nearDistance * nearDistance))
            return;
    }
    if ((m_flags & (kTraversalPrecompFilter | kTraversalPrecompFilter2)) && m_precompPresent &&
        record.tomeObjectIndex != -1) {
        const u32 bit = u32(record.tomeObjectIndex);
        // A filter that does not cover the index culls nothing.
        if (bit < m_filter.bitCount() && !m_filter.test(bit)) {
            ++m_precompCulled;
            // This cull is recorded as hidden in the history, unlike the distance and volume
            // culls, which leave it untouched.
            entry.update(false, m_cameraFrame);
            entry.set(CameraObjectEntry::kGroupVisible, false);
            return;
        }
    }
    const AABB box = aabbOfBox(worldBox);
    if (m_cullObject->test(CullObject::kBoxAndOrientedBox, box, worldBox, planeMask))
        return;

    u32 word = planeMask;
    // The closeness test reads the object's box, or the enlarged one (not copied: a copy
    // of the box just written stalls the walk).
    AABB enlargedBox;
    const AABB* closeBox = &box;
    if (m_flags & kTraversalConservative) {
        Matrix3x4 enlarged = worldBox;
        // Each axis is doubled if a plane is left in the mask, then lengthened by twice the
        // sideways motion: a column of length 4 with motion 1.5 becomes 8 + 3 = 11. A zero column
        // stays zero, which avoids dividing by its length.
        const f32 s = planeMask != 0 ? 2.0f : 1.0f;
        for (u32 k = 0; k < 3; ++k) {
            const Vector3 c = worldBox.getColumn(k);
            const f32 len2 = lengthSquared(c);
            Vector3 column = c * s;
            if (len2 != 0.0f)
                column = column + c * (2.0f * m_sidewaysMotion / std::sqrt(len2));
            enlarged.setColumn(k, column);
        }
        enlargedBox = aabbOfBox(enlarged);
        closeBox = &enlargedBox;
        u32 cut = 0;
        testAABBPlanes(enlargedBox, m_view.planes, cut, 1);
        // isCloseToCamera reads only bit 0 of the word, so plane 0 is tested again here, against
        // the enlarged box.
        word = (cut & 1) | 4;
    }

    const u32 cost = renderCost(record);
    // An object of cost 0 is reported without a query and without touching its visibility history.
    if (!(m_flags & kTraversalTemporalCoherence) || cost == 0) {
        reportVisible(object, record, entry);
        return;
    }
    if (m_flags & kTraversalNoQueries) {
        if (snapshot.hiddenRun() != 0)
            return;
        reportVisible(object, record, entry);
        return;
    }
    if (isCloseToCamera(*closeBox, word)) {
        entry.update(true, frame);
        reportVisible(object, record, entry);
        return;
    }
    if (m_outstandingIds + kOutstandingSlack < kMaxOutstandingIds) {
        // Under the conservative flag a single hidden answer is not enough: a run of 2 is still
        // reported, and a run of 3 counts only if its last update was in the previous frame.
        const bool hiddenBefore = (m_flags & kTraversalConservative)
                                      ? snapshot.hiddenRun() >= kConservativeHiddenRun && frame - snapshot.frame == 1
                                      : snapshot.hiddenRun() > 0;
        u32 bits = 0;
        if (hiddenBefore)
            bits |= TraversalRef::kHiddenBefore;
        if (hiddenBefore && cost != kRenderCostAlone)
            bits |= TraversalRef::kGroupable;
        if (snapshot.visibleRun() > 0 && cost != kRenderCostAlone)
            bits |= TraversalRef::kVisibleBefore;
        // The flag means that a group holding this object was seen, which does not tell whether
        // the object itself was. It is therefore reported now and queried on its own.
        if (snapshot.has(CameraObjectEntry::kGroupVisible))
            bits &= ~(TraversalRef::kHiddenBefore | TraversalRef::kGroupable);
        if (m_flags & kTraversalNoDeferring)
            bits &= ~(TraversalRef::kHiddenBefore | TraversalRef::kVisibleBefore | TraversalRef::kGroupable);
        const TraversalRef query(TraversalRef::make(u32(object), TraversalRef::kObject, planeMask).word() | bits);
        scheduleQuery(query, frame, snapshot.frame, worldBox);
        // Hidden before, the object is held back until processResult sees a visible answer.
        // Otherwise, or with no ids left, it is reported below right away.
        if (query.hiddenBefore())
            return;
    }
    reportVisible(object, record, entry);
}

// Without temporal coherence everything counts as close, which keeps nodes from being queried. The
// comparisons are strict, so an eye exactly on a face is not inside.
bool Traversal::isCloseToCamera(const AABB& box, u32 word) const {
    if (!(m_flags & kTraversalTemporalCoherence))
        return true;
    if (word & 1)
        return true;
    // Also with no plane left (word 0): a box around the eye gives no usable answer.
    const Vector3& p = m_view.position;
    return box.min.x < p.x && p.x < box.max.x && box.min.y < p.y && p.y < box.max.y && box.min.z < p.z &&
           p.z < box.max.z;
}

// Reports the objects of a whole subtree with no culling or queries. It shares the pendingFrame
// stamp with the walk, so an object already queued or reported here this frame is passed over, and
// one reported here is not queued later.
void Traversal::reportSubtree(i32 node, u32 depth) {
    if (!isNode(node) || depth > kMaxSubtreeDepth)
        return;
    const DatabaseNodeRecord& record = *m_view.nodeRecords.get(node);
    NodeObjectCursor objects;
    objects.start(getNode(node), record);
    objects.forEach([this](i32 object) {
        if (!isObject(object))
            return;
        CameraObjectEntry& entry = *m_view.objectEntries.get(object);
        if (entry.has(CameraObjectEntry::kHiddenByBitmask) || entry.pendingFrame == m_cameraFrame)
            return;
        entry.pendingFrame = m_cameraFrame;
        reportVisible(object, *m_view.objectRecords.get(object), entry);
    });
    reportSubtree(record.child[0], depth + 1);
    reportSubtree(record.child[1], depth + 1);
}

} // namespace Kavro
