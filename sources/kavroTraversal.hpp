// The traversal thread's one object: everything a request brings, the stream ends it writes
// the host's commands through, and the fixed-size work queues of the walk. It takes one
// request at a time from the shared request stream and frames a complete command stream
// for each: frame begin, the viewer, the walk's output, statistics, frame end, end marker.
#pragma once

#include "kavroBitVector.hpp"
#include "kavroBoxQueryGeometry.hpp"
#include "kavroCameraHistory.hpp"
#include "kavroCommandHeader.hpp"
#include "kavroCullObject.hpp"
#include "kavroCullPlaneSet.hpp"
#include "kavroCullVolume.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroDatabase.hpp"
#include "kavroFastData.hpp"
#include "kavroNodeObjectCursor.hpp"
#include "kavroObjectData.hpp"
#include "kavroTileSet.hpp"
#include "kavroTraversalRef.hpp"
#include "kavroViewerData.hpp"
#include "kavroWorkerData.hpp"

namespace Kavro {

namespace Runtime {
class CameraTransform;
class Query;
struct QueryBox;
}
namespace RequestLayout {
class Reader;
}
struct PrecompQueryData;

inline constexpr const char* kTraversalTag = "Traversal";

// Fixed capacities of the work queues: a request allocates nothing.
inline constexpr i32 kNodeStackEntries = 256;
inline constexpr i32 kPendingObjects = 32;
inline constexpr i32 kBudgetHeapEntries = 500;
inline constexpr i32 kQueryGroupBoxes = 10;
inline constexpr i32 kVertexRingEntries = 1000;
inline constexpr u32 kVisibleBatchObjects = kMaxVisiblePerHeader;
// Bytes of query vertices that may be written before the next query header.
inline constexpr i32 kVertexBudgetBytes = 102400;

// The statistics record: the timer statistics 30 to 74 in seconds, then the count of
// objects the precomputed data culled.
inline constexpr u32 kFirstTimerStatistic = 30;
inline constexpr u32 kLastTimerStatistic = 74;
inline constexpr u32 kPrecompCulledStatistic = 29;
inline constexpr u32 kStatisticPairs = kLastTimerStatistic - kFirstTimerStatistic + 2;

// The library's debug-drawing flags; each is also the line type of what it draws.
inline constexpr u32 kDrawReportedBounds = 0x2;
inline constexpr u32 kDrawNodeQueryBoxes = 0x4;
inline constexpr u32 kDrawReportedBoxes = 0x8;
inline constexpr u32 kDrawQueryBoxes = 0x10;
inline constexpr u32 kDrawFrustumFlag = 0x20;

// Outstanding ids the results stream can hold, and the room a group of queries needs.
inline constexpr i32 kMaxOutstandingIds = 10000;
inline constexpr i32 kOutstandingSlack = 10;
// Queued query records and vertex bytes that force a batch out before more are added.
inline constexpr i32 kMaxQueuedQueries = 1000;
inline constexpr i32 kQueryBoxBytes = 96;
inline constexpr i32 kMinVertexBudget = kQueryGroupBoxes * kQueryBoxBytes;
// Objects taken from a node into the pending ring per call.
inline constexpr i32 kNodeObjectsPerCall = 32;

// Unused re-check budget carried from one request to the next, for all cameras together;
// only the traversal thread reads and writes it.
extern f32 g_budgetCarry;

// One entry of the node stack; the record copy is filled only in the current node.
struct NodeStackEntry {
    AABB box;
    DatabaseNodeRecord record;
    i32 node = kNoNode;
    u32 planeMask = 0;
};

// One object waiting in the pending ring.
struct PendingObject {
    CameraObjectEntry entry;
    const ObjectRecord* record = nullptr;
    TraversalRef ref;
    u32 planeMask = 0;
};

struct BudgetEntry {
    TraversalRef ref;
    i32 age = 0;
};

// Request fields 22 to 28, read in one step: where the camera is, its planes, and the page
// tables of the six shared arrays, each held until the request's statistics are sent.
struct ViewBlock {
    f32 viewport[4] = {};
    u32 planeMask = 0;
    Vector3 position;
    u32 orthographic = 0;
    Vector4 planes[kCullPlaneCapacity];
    f32 depthOffset = 0.0f;
    FastDataSet<CameraObjectEntry> objectEntries;
    FastDataSet<CameraNodeEntry> nodeEntries;
    FastDataSet<DatabaseNode*> nodes;
    FastDataSet<DatabaseNodeRecord> nodeRecords;
    FastDataSet<ObjectRecord> objectRecords;
    FastDataSet<ObjectBounds> objectBounds;
};

class Traversal {
public:
    Traversal();
    ~Traversal();
    Traversal(const Traversal&) = delete;
    Traversal& operator=(const Traversal&) = delete;

    // Body of the traversal thread; context is the shared request stream. Reads the exit
    // semaphore's handle, handles one request per word 1 and ends on any other word,
    // releasing the exit semaphore last.
    static u32 threadMain(void* requestStream);
    // How the thread answers a request when its Traversal could not be allocated: the
    // command stream is framed empty (frame begin, viewer, statistics, frame end, end
    // marker) and the request-done semaphore released, so that no camera waits forever.
    static void frameEmptyRequest(DataStreamReader& request);

    // Reads one request and frames its command stream; releases the request-done
    // semaphore after every stream end is flushed and detached. Returns true.
    bool processQuery(DataStreamReader& request);
    // The steps around every request: beginRequest reads it, attaches the streams and
    // resets the walk (it returns the root node); endRequest detaches the streams and
    // releases the request-done semaphore.
    i32 beginRequest(DataStreamReader& request);
    void endRequest();

    // Request fields 22 to 28; each descriptor's set takes a hold on its array.
    void readViewBlock(RequestLayout::Reader& request);
    // The header [type, 0, 0, count], flushed when asked.
    void writeCommand(u32 type, u32 a, u32 b, u32 count, bool flush);
    // The viewer header and record, and the view frustum when the library flags ask.
    void beginFrame();
    // Statistics, frame end and end marker, then the holds of the six sets are given back.
    void sendStatistics();
    void releaseSets();

    // The walk of an occlusion-culling request, framed.
    void traverse();
    // The precomputed-data modes.
    void precompOnlyQuery(i32 method);
    void queryPrecompCells();
    // Reports the unmatched objects offset + b of the boxes b the data finds visible (every
    // box when the query fails); the listed count, or the error. Nothing calls it.
    i32 queryPrecompBoxes(const Runtime::CameraTransform& camera, u32 method, Runtime::QueryBox* boxes, i32 count,
                          i32 offset);
    // The query object, made when first needed and bound to the request's data; false
    // when it cannot be allocated.
    bool preparePrecompQuery();
    // Reports the object unless it is disabled, free or hidden by the camera's bitmask.
    void reportIfShown(i32 slot);
    void reportMappedObject(u32 tomeObject);
    const BitVector& precompFilter() const { return m_filter; }
    bool hasQueryObject() const { return m_query != nullptr; }

    // Whether node is an index of the database-node set; the root and unbounded indices of
    // a camera in no cell (-1) are not.
    bool isNode(i32 node) const {
        return node >= 0 && node < m_view.nodes.count() && node < m_view.nodeRecords.count() &&
               node < m_view.nodeEntries.count();
    }
    // The node through the node set; null for one out of range.
    const DatabaseNode* getNode(i32 node) const { return isNode(node) ? *m_view.nodes.get(node) : nullptr; }
    // The node's box through the node set; a zero box for a null node or one out of range.
    AABB getNodeBox(i32 node) const;
    bool cullNode(i32 node, u32& planeMask, const AABB& box) const;
    // A push onto a full stack reports the subtree's objects visible instead (fail open).
    void pushNode(i32 node, u32 planeMask, const AABB& box);
    // The loose box of a node that has one, else its box.
    AABB getNodeQueryBox(i32 node) const;
    // Whether object indexes the object record and history sets.
    bool isObject(i32 object) const {
        return object >= 0 && object < m_view.objectRecords.count() && object < m_view.objectEntries.count();
    }

    // The walk.
    void popNode(u32 frame);
    void decideQuery(i32 node, u32 planeMask, const AABB& box, u32 frame);
    bool setCurrentNode(i32 node, u32 planeMask, const AABB& box, const DatabaseNodeRecord& record,
                        CameraNodeEntry& entry);
    void processVisibleNode();
    bool processNodeObjects(i32 node, u32 planeMask, const DatabaseNodeRecord& record);
    void processPending(u32 frame);
    void processObject(TraversalRef ref, u32 planeMask, u32 frame, const Matrix3x4& worldBox,
                       const ObjectRecord& record, const CameraObjectEntry& snapshot);
    bool isCloseToCamera(const AABB& box, u32 word) const;
    void reportAlwaysVisible();
    void reportUnplaced();

    // Queries.
    void scheduleQuery(TraversalRef ref, u32 frame, u32 entryFrame, const Matrix3x4& box);
    bool addToQueryGroup(TraversalRef ref, const Matrix3x4& box);
    bool flushQueryGroup();
    void issueQuery(TraversalRef ref, const QueryCounts& counts);
    void writeQueryBox(TraversalRef::Kind kind, QueryCounts& counts, const Matrix3x4& box);
    void flushQueries();
    void flushQueryBatch();
    void issueBudgetQueries();

    // Results.
    void readResults(bool carryOn, u32 frame);
    void processResult(TraversalRef ref, i32 result, u32 frame, bool carryOn, bool multi);
    void updateHistory(TraversalRef ref, bool visible, u32 frame, bool multi);

    // Reports and debug lines.
    void reportVisible(i32 object, const ObjectRecord& record, CameraObjectEntry& entry);
    void flushVisible();
    u32 computeTileMask(i32 object, const AABB& box) const;
    static void classifyBoxPlanes(u32& mask, u32& pos, u32& neg, const Vector4* planes, const AABB& box);
    AABB getObjectBounds(i32 object) const;
    void drawLine3D(u32 lineType, const Vector3& p0, const Vector3& p1, const Vector4& colour);
    void drawLine2D(u32 lineType, const Vector2& p0, const Vector2& p1, const Vector4& colour);
    void drawBox(u32 lineType, const Matrix3x4& box, const Vector4& colour);
    void drawAABB(u32 lineType, const AABB& box, const Vector4& colour);

    // 2 (1 - clamp(u.v, 0, 1)) |m| for the camera motion m and viewing direction v.
    static f32 sidewaysMotion(const ViewerData& viewer);

    // State kept from the last request, for inspection.
    const ViewerData& viewer() const { return m_viewer; }
    const ViewBlock& view() const { return m_view; }
    u32 flags() const { return m_flags; }
    const CullObject* cullObject() const { return m_cullObject; }
    i32 nodeStackCount() const { return m_nodeStackCount; }
    const NodeStackEntry& nodeStackEntry(i32 i) const { return m_nodeStack[i]; }
    f32 sideways() const { return m_sidewaysMotion; }
    i32 outstandingIds() const { return m_outstandingIds; }
    // Test hook: ids the next walk counts as outstanding besides its own, with no query
    // behind them, as if the host still owed that many answers. Only for a walk that does
    // not wait for its answers (it would wait for these forever).
    void presetOutstandingIds(i32 n) { m_presetOutstanding = n; }
    f32 budgetRatio() const { return m_budgetRatio; }

private:
    void attachStreams(void* const* handles, DataStream* queryData, DataStream* queryData2, DataStream* reply,
                       DataStream* results);
    void resetForRequest();
    void chooseCullObject();
    void destroyQueryObject();
    void drawFrustum();
    // Whether the walk's own queues can make progress now, and whether it has local work.
    bool canWork() const;
    bool hasLocalWork() const;
    bool hasRoom() const;
    void readOneResult(bool carryOn, u32 frame);
    void flushBatchesWhileFull();
    // One header for the oldest n queued records, their vertices given back to the budget.
    void announceQueries(i32 n, bool flush);
    void completeHeapRemoval();
    void siftDown(i32 i);
    void siftUp(i32 i);
    void offerBudgetCandidate(TraversalRef ref, i32 age);
    // Fail-open path of a full node stack: every object of the subtree not yet met in this
    // request is reported visible.
    void reportSubtree(i32 node, u32 depth);
    Matrix3x4 queryBoxOf(TraversalRef ref) const;

    u64 m_timing = 0;
    Matrix3x4 m_groupBoxes[kQueryGroupBoxes];
    TraversalRef m_groupRefs[kQueryGroupBoxes];
    i32 m_groupCount = 0;
    i32 m_outstandingIds = 0;
    i32 m_presetOutstanding = 0;
    i32 m_queuedQueries = 0;
    i32 m_budgetCandidates = 0;
    i32 m_queryBudget = 0;
    u8 m_visibleFlushed = 0;
    i32 m_nodeStackCount = 0;
    i32 m_currentNodeCount = 0;
    u8 m_budgetDone = 0;
    f32 m_budgetRatio = 0.0f;
    i32 m_visibleBatchCount = 0;
    u32 m_libraryFlags = 0;
    i32 m_unboundedNode = kNoNode;
    i32 m_nodeObjectCursor = 0;
    NodeObjectCursor m_nodeObjects;
    u8 m_nodeObjectsQueued = 0;
    u8 m_precompPresent = 0;
    BitVector m_filter;
    i32 m_precompCulled = 0;
    Runtime::Query* m_query = nullptr;
    i32 m_queryResult = 0;
    PrecompQueryData* m_precompQueryData = nullptr;
    ViewBlock m_view;
    DataStream* m_commandQueue = nullptr;
    DataStream* m_queuedQueryCommands = nullptr;
    DataStream* m_visibleQueue = nullptr;
    DataStream* m_debugLines = nullptr;
    DataStream* m_vertexBufferStream = nullptr;
    u32* m_wtWaiting = nullptr;
    i32 m_vertexRingWrite = 0;
    i32 m_vertexRingRead = 0;
    i32 m_vertexBudget = 0;
    ViewerData m_viewer;
    u32 m_viewerPadding = 0;
    CullVolume m_cullVolume;
    f32 m_sidewaysMotion = 0.0f;
    u32 m_cameraFrame = 0;
    TileSet m_tiles;
    u32 m_cameraBitmask = 0;
    u32 m_flags = 0;
    System::Semaphore m_requestDone = nullptr;
    const CullObject* m_cullObject = nullptr;
    u32 m_requestMask = 0;
    AllVisibleObject m_allVisible;
    VFCullObject m_frustumCull;
    DataStreamWriter m_commandWriter;
    DataStreamWriter m_queryWriter;
    DataStreamWriter m_visibleWriter;
    DataStreamWriter m_lineWriter;
    DataStreamReader m_resultsReader;
    DataStreamWriter m_issuedWriter;
    DataStreamReader m_issuedReader;
    DataStreamWriter m_carryWriter;
    DataStreamReader m_carryReader;
    DataStreamWriter m_replyWriter;
    DataStreamWriter m_vertexWriter;
    NodeStackEntry m_nodeStack[kNodeStackEntries];
    NodeStackEntry m_currentNode;
    PendingObject m_pending[kPendingObjects];
    i32 m_pendingRead = 0;
    i32 m_pendingWrite = 0;
    i32 m_pendingCount = 0;
    BudgetEntry m_budgetHeap[kBudgetHeapEntries];
    i32 m_budgetCount = 0;
    u8 m_budgetTopTaken = 0;
    u16 m_vertexRing[kVertexRingEntries] = {};
};

} // namespace Kavro
