// Occlusion queries of the traversal: alone, grouped up to ten boxes, or kept in the budget
// heap for the re-checks at the end of the walk; their records, box vertices and issued
// list, and the headers that announce them within the vertex budget.
#include "kavroTraversal.hpp"

#include "kavroAssert.hpp"
#include "kavroBoxQueryGeometry.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroTraversalFlag.hpp"

namespace Kavro {

// Takes a reference from scheduleQuery to a written query. One not visible before is queried at
// once, alone or through the group buffer; one visible before competes for a heap place until
// issueBudgetQueries empties the heap. Both paths end in issueQuery, which charges outstanding ids
// and vertex bytes, and announceQueries gives the bytes back once a header names the query. This
// carry is shared by all traversals and hands unspent budget to the next budget pass.
constinit f32 g_budgetCarry = 0.0f;

namespace {

constexpr Vector4 kQueryBoxColour(1, 0, 1, 1);
constexpr i32 kBudgetCandidateShare = 20;

} // namespace

// Expects an object or a node: whatever is not an object is looked up as a node, so a group
// reference must not come here.
Matrix3x4 Traversal::queryBoxOf(TraversalRef ref) const {
    if (ref.kind() == TraversalRef::kObject)
        return m_view.objectRecords.get(i32(ref.index()))->worldBox;
    Matrix3x4 box;
    obbFromAABB(box, getNodeQueryBox(i32(ref.index())));
    return box;
}

void Traversal::flushBatchesWhileFull() {
    while (m_queuedQueries >= kMaxQueuedQueries || m_vertexBudget < kMinVertexBudget) {
        // With nothing queued flushQueryBatch returns at once and restores no budget, so a low
        // vertex budget alone would keep this loop running forever.
        if (m_queuedQueries == 0)
            break;
        flushQueryBatch();
    }
}

void Traversal::scheduleQuery(TraversalRef ref, u32 frame, u32 entryFrame, const Matrix3x4& box) {
    if (!ref.visibleBefore()) {
        if (m_outstandingIds < kMaxOutstandingIds) {
            addToQueryGroup(ref, box);
            flushBatchesWhileFull();
        } else if (ref.kind() == TraversalRef::kObject) {
            // No query can be issued: what waited for one is shown.
            if (ref.hiddenBefore()) {
                const i32 object = i32(ref.index());
                reportVisible(object, *m_view.objectRecords.get(object), *m_view.objectEntries.get(object));
            }
        } else {
            // A node goes back on the stack, to be entered when taken (fail open).
            const i32 node = i32(ref.index());
            // The reference carries planes 0 to 6 only, so higher planes are taken from the
            // request as still cutting the box: request mask 0x1FF and reference mask 0x05 give
            // 0x185.
            pushNode(node, ref.planeMask() | (m_requestMask & ~TraversalRef::kPlaneMaskBits), getNodeBox(node));
        }
        return;
    }
    // The subtraction is unsigned, so the age survives a wrap of the frame counter: frame 2 and
    // entry frame 0xFFFFFFFF give 3. The box is not kept; queryBoxOf derives it again if the
    // candidate is queried.
    offerBudgetCandidate(ref, i32(frame - entryFrame));
}

// Call only while m_budgetTopTaken is set: m_budgetCount still includes the taken top, and the
// last entry fills its place.
void Traversal::completeHeapRemoval() {
    --m_budgetCount;
    m_budgetHeap[0] = m_budgetHeap[m_budgetCount];
    m_budgetTopTaken = 0;
    siftDown(0);
}

void Traversal::siftDown(i32 i) {
    for (;;) {
        const i32 left = 2 * i + 1;
        const i32 right = left + 1;
        if (left >= m_budgetCount)
            return;
        const i32 child =
            right < m_budgetCount && m_budgetHeap[right].age <= m_budgetHeap[left].age ? right : left;
        if (m_budgetHeap[i].age <= m_budgetHeap[child].age)
            return;
        std::swap(m_budgetHeap[i], m_budgetHeap[child]);
        i = child;
    }
}

void Traversal::siftUp(i32 i) {
    while (i > 0) {
        const i32 parent = (i + 1) / 2 - 1;
        if (m_budgetHeap[parent].age <= m_budgetHeap[i].age)
            return;
        std::swap(m_budgetHeap[parent], m_budgetHeap[i]);
        i = parent;
    }
}

// A min-heap on age that keeps the oldest candidates: the youngest is at the top, replaced
// only by a strictly older one; a taken top is removed lazily.
void Traversal::offerBudgetCandidate(TraversalRef ref, i32 age) {
    i32 youngest = 0;
    if (m_budgetCount != i32(m_budgetTopTaken)) {
        if (m_budgetTopTaken)
            completeHeapRemoval();
        youngest = m_budgetHeap[0].age;
    }
    // A taken top still occupies its slot but is not a held candidate.
    const i32 held = m_budgetCount - i32(m_budgetTopTaken);
    if (held < kBudgetHeapEntries || youngest < age) {
        if (held == kBudgetHeapEntries) {
            if (m_budgetTopTaken)
                completeHeapRemoval();
            m_budgetTopTaken = 1;
        }
        // The taken slot is refilled in place, with one sift and an unchanged count. This also
        // covers a heap whose single entry has been taken.
        if (m_budgetTopTaken) {
            m_budgetHeap[0] = {ref, age};
            m_budgetTopTaken = 0;
            siftDown(0);
        } else {
            m_budgetHeap[m_budgetCount] = {ref, age};
            siftUp(m_budgetCount++);
        }
    }
    // Refused candidates count too, because the query budget is derived from how many were
    // offered.
    ++m_budgetCandidates;
}

bool Traversal::addToQueryGroup(TraversalRef ref, const Matrix3x4& box) {
    if (!ref.groupable()) {
        QueryCounts counts;
        writeQueryBox(ref.kind(), counts, box);
        issueQuery(ref, counts);
        return true;
    }
    // A full group goes out only when the next box arrives, so boxes can still be waiting after
    // this returns and need a flushQueryGroup to be issued.
    if (m_groupCount == kQueryGroupBoxes)
        flushQueryGroup();
    m_groupBoxes[m_groupCount] = box;
    m_groupRefs[m_groupCount] = ref;
    ++m_groupCount;
    return true;
}

bool Traversal::flushQueryGroup() {
    QueryCounts counts;
    for (i32 i = 0; i < m_groupCount; ++i)
        writeQueryBox(m_groupRefs[i].kind(), counts, m_groupBoxes[i]);
    issueQuery(TraversalRef(TraversalRef::make(0, TraversalRef::kGroup).word() | TraversalRef::kHiddenBefore),
               counts);
    // Cleared last, since issueQuery reads m_groupCount and m_groupRefs for the members.
    m_groupCount = 0;
    return true;
}

void Traversal::issueQuery(TraversalRef ref, const QueryCounts& counts) {
    m_queryWriter.reserve(kQueryRecordWords);
    m_queryWriter.write(counts.vertices);
    m_queryWriter.write(0u);
    m_queryWriter.write(counts.triangles);
    ++m_queuedQueries;
    i32 n = 1;
    if (ref.kind() == TraversalRef::kGroup) {
        n = m_groupCount;
        m_issuedWriter.write(u32(n));
        for (i32 i = 0; i < n; ++i)
            m_issuedWriter.write(m_groupRefs[i].word());
    } else {
        m_issuedWriter.write(1u);
        m_issuedWriter.write(ref.word());
    }
    // Ids are counted by box and m_queuedQueries by query: a group of ten adds ten here and one
    // there.
    m_outstandingIds += n;
    // The ring remembers each query's bytes in issue order, so that announceQueries returns
    // exactly what was charged; the product must fit 16 bits.
    m_vertexRing[m_vertexRingWrite] = u16(kQueryBoxBytes * n);
    m_vertexBudget -= kQueryBoxBytes * n;
    m_vertexRingWrite = m_vertexRingWrite + 1 == kVertexRingEntries ? 0 : m_vertexRingWrite + 1;
}

void Traversal::writeQueryBox(TraversalRef::Kind kind, QueryCounts& counts, const Matrix3x4& box) {
    if (kind == TraversalRef::kObject) {
        const Vector3 centre = box.getColumn(3);
        const f32 d = length(centre - m_view.position);
        const f32 s = towardEyeDistance(d, m_view.depthOffset);
        writeBoxVerticesTowardEye(counts, box, m_view.position, s, m_vertexWriter);
        if (m_libraryFlags & kDrawQueryBoxes) {
            Matrix3x4 moved = box;
            const Vector3 towardEye = m_view.position - centre;
            const f32 len = length(towardEye);
            // With the eye at the box's centre there is no direction to move in, and the division
            // would be by zero.
            if (len > 0.0f)
                moved.setColumn(3, centre + towardEye * (s / len));
            drawBox(kDrawQueryBoxes, moved, kQueryBoxColour);
        }
        return;
    }
    writeBoxVertices(counts, box, m_vertexWriter);
    if (m_libraryFlags & kDrawQueryBoxes)
        drawBox(kDrawQueryBoxes, box, kQueryBoxColour);
}

// n must not exceed the queued queries, as one ring entry is read back for each, oldest first.
void Traversal::announceQueries(i32 n, bool flush) {
    m_queuedQueries -= n;
    writeCommand(kHeaderQueries, 0, 0, u32(n), flush);
    // The announced vertices no longer count against the budget.
    for (i32 i = 0; i < n; ++i) {
        m_vertexBudget += m_vertexRing[m_vertexRingRead];
        m_vertexRingRead = m_vertexRingRead + 1 == kVertexRingEntries ? 0 : m_vertexRingRead + 1;
    }
}

void Traversal::flushQueries() {
    if (m_queuedQueries == 0)
        return;
    flushVisible();
    while (m_queuedQueries) {
        const i32 n = m_queuedQueries < i32(kMaxQueriesPerHeader) ? m_queuedQueries : i32(kMaxQueriesPerHeader);
        // Only the last header flushes the command stream; the comparison is made before
        // announceQueries lowers the count.
        announceQueries(n, n == m_queuedQueries);
    }
    m_queryWriter.flush();
    m_vertexWriter.flush();
}

// Sends one header at most, unlike flushQueries; any remainder stays queued and
// flushBatchesWhileFull decides whether to go on.
void Traversal::flushQueryBatch() {
    if (m_queuedQueries == 0)
        return;
    flushVisible();
    announceQueries(m_queuedQueries < i32(kMaxQueriesPerHeader) ? m_queuedQueries : i32(kMaxQueriesPerHeader), true);
    m_queryWriter.flush();
    m_vertexWriter.flush();
}

void Traversal::issueBudgetQueries() {
    if (!m_budgetDone) {
        const i32 n = m_budgetCandidates;
        // The carry is taken whole, bounded so that a large one converts safely.
        const f32 carry = g_budgetCarry;
        const i32 carried = carry >= f32(m_queryBudget) ? m_queryBudget : carry > 0.0f ? i32(carry) : 0;
        // With 45 candidates, a carry of 3 and a limit of 50 this gives 2 + 3 + 1 = 6, and
        // m_budgetRatio becomes 7.5.
        i32 budget = n / kBudgetCandidateShare + carried + 1;
        if (budget > m_queryBudget)
            budget = m_queryBudget;
        g_budgetCarry = 0.0f;
        if (budget != 0)
            m_budgetRatio = f32(n) / f32(budget);
        // Youngest first out of the heap; the oldest are queried first.
        BudgetEntry taken[kBudgetHeapEntries];
        i32 count = 0;
        while (m_budgetCount - i32(m_budgetTopTaken) > 0) {
            if (m_budgetTopTaken)
                completeHeapRemoval();
            taken[count++] = m_budgetHeap[0];
            m_budgetTopTaken = 1;
        }
        // Budget is used up even where the id limit prevents the query, so only a shortage of
        // candidates leaves a carry: budget 6 with 4 taken carries 2.
        for (i32 i = count - 1; i >= 0 && budget > 0; --i, --budget) {
            if (m_outstandingIds < kMaxOutstandingIds) {
                addToQueryGroup(taken[i].ref, queryBoxOf(taken[i].ref));
                flushBatchesWhileFull();
            }
        }
        if (budget > 0)
            g_budgetCarry += f32(budget);
        // Later calls skip the pass and only reset the candidate count while this stays set.
        m_budgetDone = 1;
    }
    m_budgetCandidates = 0;
}

} // namespace Kavro
