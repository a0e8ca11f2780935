// Request intake of the traversal: reading a request into the object, choosing the cull
// object and the mode, and handing every stream end back at the end.
#include "kavroTraversal.hpp"

#include "kavroCommandWriting.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroRequestLayout.hpp"
#include "kavroTraversalFlag.hpp"

#include <cstring>

namespace Kavro {

using namespace RequestLayout;

// Gives the fixed queues defined contents once for the life of the object; between requests only
// their counters are reset.
Traversal::Traversal() {
    for (Matrix3x4& box : m_groupBoxes)
        box = Matrix3x4::identity();
    for (PendingObject& pending : m_pending)
        pending.entry.reset();
}

Traversal::~Traversal() { destroyQueryObject(); }

// Handles 0 to 4 are streams and handle 5 is a plain word pointer, so their order must match what
// the request's sender packs. queryData and queryData2 each get both a writer and a reader here,
// so what this object writes to them it also reads back. Each end attached here has its detach in
// endRequest.
void Traversal::attachStreams(void* const* handles, DataStream* queryData, DataStream* queryData2, DataStream* reply,
                              DataStream* results) {
    m_commandQueue = static_cast<DataStream*>(handles[0]);
    m_queuedQueryCommands = static_cast<DataStream*>(handles[1]);
    m_visibleQueue = static_cast<DataStream*>(handles[2]);
    m_debugLines = static_cast<DataStream*>(handles[3]);
    m_vertexBufferStream = static_cast<DataStream*>(handles[4]);
    m_wtWaiting = static_cast<u32*>(handles[5]);
    m_commandWriter.attach(m_commandQueue);
    m_queryWriter.attach(m_queuedQueryCommands);
    m_visibleWriter.attach(m_visibleQueue);
    m_lineWriter.attach(m_debugLines);
    m_vertexWriter.attach(m_vertexBufferStream);
    m_issuedWriter.attach(queryData);
    m_issuedReader.attach(queryData);
    m_carryWriter.attach(queryData2);
    m_carryReader.attach(queryData2);
    m_replyWriter.attach(reply);
    m_resultsReader.attach(results);
}

// Fields come out of a sequential stream, so they must be read in the order they were written,
// including the ones that are not kept. The reset and the choice of cull object come last because
// they work on the fields just read.
i32 Traversal::beginRequest(DataStreamReader& request) {
    Reader in(request, kTiming);
    in.block(kTiming, &m_timing);
    void* handles[kSharedHandleCount];
    in.pointers(kSharedHandles, handles);
    DataStream* queryData = static_cast<DataStream*>(in.pointer(kQueryDataStream));
    DataStream* queryData2 = static_cast<DataStream*>(in.pointer(kQueryDataStream2));
    DataStream* reply = static_cast<DataStream*>(in.pointer(kReplyStream));
    DataStream* results = static_cast<DataStream*>(in.pointer(kResults));
    attachStreams(handles, queryData, queryData2, reply, results);

    m_flags = in.word(kFlags);
    m_cameraBitmask = in.word(kBitmask);
    m_requestDone = static_cast<System::Semaphore>(in.pointer(kRequestDone));
    // The cast restores the sign: a camera in no cell sends -1, which arrives as the word
    // 0xFFFFFFFF and fails isNode later.
    const i32 root = i32(in.word(kRootNode));
    m_unboundedNode = i32(in.word(kUnboundedNode));
    const u32 requestMask = in.word(kPlaneMask);
    m_requestMask = requestMask;
    DataStreamReader& viewer = in.raw(kViewer);
    viewer.readWords(&m_viewer, kViewerDataWords);
    m_viewerPadding = viewer.readWord();
    in.block(kCullVolume, &m_cullVolume);
    m_precompCulled = 0;
    m_precompQueryData = static_cast<PrecompQueryData*>(in.pointer(kPrecompQueryData));
    m_precompPresent = m_precompQueryData != nullptr;
    m_queryBudget = i32(in.word(kBudget));
    // Read and dropped: the word still has to be consumed so that the next field starts in the
    // right place.
    in.word(kConstantOne);
    m_cameraFrame = in.word(kCameraFrame);
    m_libraryFlags = in.word(kLibraryFlags);
    in.block(kTiles, &m_tiles);
    in.word(kCellChanged);
    readViewBlock(in);

    // The data's queries look from a point; an orthographic view is walked as without data.
    if (m_view.orthographic)
        m_precompPresent = 0;
    resetForRequest();
    chooseCullObject();
    return root;
}

// Takes one of three paths: an answer from the precomputed data alone, a walk filtered by that
// data, or a plain walk. Without data, or with an orthographic view, even a request flagged as
// precomputed-only falls through to the plain walk.
bool Traversal::processQuery(DataStreamReader& request) {
    const i32 root = beginRequest(request);
    const bool precompOnly = m_flags & (kTraversalPrecompOnlyMethod2 | kTraversalPrecompOnlyMethod1);
    const bool precompFilter = m_flags & (kTraversalPrecompFilter | kTraversalPrecompFilter2);
    if (m_precompPresent && precompOnly) {
        // Method 2 wins when both method flags are set.
        precompOnlyQuery((m_flags & kTraversalPrecompOnlyMethod2) ? 2 : 1);
        endRequest();
        return true;
    }
    if (m_precompPresent && precompFilter)
        queryPrecompCells();
    else
        destroyQueryObject();

    // A camera in no cell sends no root: its request is an empty walk.
    if (isNode(root)) {
        const AABB box = getNodeBox(root);
        // A copy, because cullNode takes the mask by reference and may change it; the changed mask
        // goes on the stack with the root, while m_requestMask keeps the value sent.
        u32 mask = m_requestMask;
        if (!cullNode(root, mask, box))
            pushNode(root, mask, box);
    }
    m_sidewaysMotion = sidewaysMotion(m_viewer);
    traverse();
    endRequest();
    return true;
}

void Traversal::readViewBlock(Reader& in) {
    in.block(kPosition, &m_view.position);
    in.block(kViewport, m_view.viewport);
    m_view.orthographic = in.word(kOrthographic);
    m_view.planeMask = in.word(kViewPlaneMask);
    in.block(kPlaneSet, m_view.planes);
    in.block(kDepthOffset, &m_view.depthOffset);
    // The request's order: the database's two arrays, the object store's two, the
    // camera's two.
    DataStreamReader& sets = in.raw(kDescriptors);
    // Each read takes a hold that releaseSets gives back. The order here is that of the stream,
    // not that of the members in ViewBlock.
    m_view.nodes.read(sets);
    m_view.nodeRecords.read(sets);
    m_view.objectRecords.read(sets);
    m_view.objectBounds.read(sets);
    m_view.objectEntries.read(sets);
    m_view.nodeEntries.read(sets);
}

// Clears counters and cursors only. Old entries stay in the arrays but cannot be reached while
// their counts are 0, so a new queue needs its counter reset here as well.
void Traversal::resetForRequest() {
    m_budgetCount = 0;
    m_budgetTopTaken = 0;
    m_pendingRead = m_pendingWrite = m_pendingCount = 0;
    m_groupCount = 0;
    m_queuedQueries = 0;
    m_vertexRingRead = m_vertexRingWrite = 0;
    // 102400 bytes leave room for 1066 query boxes of 96 bytes each.
    m_vertexBudget = kVertexBudgetBytes;
    m_budgetCandidates = 0;
    m_visibleFlushed = 0;
    m_visibleBatchCount = 0;
    m_currentNodeCount = 0;
    m_nodeStackCount = 0;
    m_budgetDone = 0;
    m_nodeObjectCursor = 0;
    m_nodeObjectsQueued = 0;
}

// Needs m_flags and the view's planes, so it runs after the request is read. The pointer refers to
// a member of this same object, which a member-by-member copy would leave pointing into the
// source.
void Traversal::chooseCullObject() {
    if (m_flags & kTraversalPlaneCulling) {
        std::memcpy(m_frustumCull.planes(), m_view.planes, sizeof(m_view.planes));
        m_cullObject = &m_frustumCull;
    } else {
        m_cullObject = &m_allVisible;
    }
}

// Gives back the stream ends but not the holds on the six shared arrays; those are returned by
// sendStatistics.
void Traversal::endRequest() {
    m_commandWriter.detach();
    m_queryWriter.detach();
    m_visibleWriter.detach();
    m_lineWriter.detach();
    m_vertexWriter.detach();
    m_resultsReader.detach();
    m_issuedWriter.detach();
    m_issuedReader.detach();
    m_carryWriter.detach();
    m_carryReader.detach();
    m_replyWriter.detach();
    // Must stay last: a thread waiting for the request may continue at once, so no stream end may
    // still be attached by then.
    System::releaseSemaphore(m_requestDone);
}

AABB Traversal::getNodeBox(i32 node) const {
    AABB box;
    if (!isNode(node))
        return box;
    // The set stores pointers, so an index in range can still yield null; the box then keeps its
    // default value.
    const DatabaseNode* n = *m_view.nodes.get(node);
    if (n)
        box = n->box;
    return box;
}

// The node index plays no part in the test. The cull object takes the box in both axis-aligned and
// oriented form, so the second is built from the first.
bool Traversal::cullNode(i32, u32& planeMask, const AABB& box) const {
    Matrix3x4 orientedBox;
    obbFromAABB(orientedBox, box);
    return m_cullObject->test(CullObject::kBoxOnly, box, orientedBox, planeMask);
}

void Traversal::pushNode(i32 node, u32 planeMask, const AABB& box) {
    // With 256 entries in use nothing is pushed; the subtree is reported from this node at depth 0
    // instead, so no object is lost from view.
    if (m_nodeStackCount >= kNodeStackEntries) {
        reportSubtree(node, 0);
        return;
    }
    // The slot's record is not written and may be left from an earlier push, so it must not be
    // read from the stack entry.
    NodeStackEntry& entry = m_nodeStack[m_nodeStackCount++];
    entry.box = box;
    entry.node = node;
    entry.planeMask = planeMask;
}

AABB Traversal::getNodeQueryBox(i32 node) const {
    if (isNode(node)) {
        const DatabaseNode* n = *m_view.nodes.get(node);
        if (n && n->looseBox)
            return *n->looseBox;
    }
    return getNodeBox(node);
}

// Weighs the motion by how far it turns from the viewing direction, column 2 of cameraToCell. For
// a motion of length 3: straight ahead gives 0, 60 degrees off gives 2 * (1 - 0.5) * 3 = 3, and
// sideways or backwards gives 6, the maximum.
f32 Traversal::sidewaysMotion(const ViewerData& viewer) {
    const Vector3 m = viewer.motion;
    const f32 len = length(m);
    // Written as a negation so that a length that is not a number also leaves here, as zero does,
    // before the division.
    if (!(len > 0.0f))
        return len;
    const Vector3 u = m * (1.0f / len);
    const Vector3 v = normalize(viewer.cameraToCell.getColumn(2));
    const f32 d = dot(u, v);
    // A direction that is not a number counts as sideways: the larger motion.
    const f32 c = d > 0.0f ? (d < 1.0f ? d : 1.0f) : 0.0f;
    return 2.0f * (1.0f - c) * len;
}

void Traversal::writeCommand(u32 type, u32 a, u32 b, u32 count, bool flush) {
    writeCommandHeader(m_commandWriter, type, a, b, count, flush);
}

// The arrays of m_view must not be read after this call until the next request's readViewBlock
// takes new holds.
void Traversal::sendStatistics() {
    writeStatisticsAndEnd(m_commandWriter, m_precompCulled);
    releaseSets();
}

// Counterpart of the six reads in readViewBlock: a set added there needs its release here, or its
// array stays held after the request.
void Traversal::releaseSets() {
    m_view.objectEntries.release();
    m_view.nodeEntries.release();
    m_view.nodes.release();
    m_view.nodeRecords.release();
    m_view.objectRecords.release();
    m_view.objectBounds.release();
}

} // namespace Kavro
