// The commander's lifetime: its list, its pool of host query objects, the results writer
// that follows the issuing cameras, and its end, which answers what is still pending.
#include "kavroImpCommander.hpp"

#include "kavroIntrusiveList.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroNewObject.hpp"

#include <mutex>

namespace Kavro {

namespace {

// Commanders are built and destroyed on any host thread; the list is short-lived work.
constinit std::mutex s_listMutex;
// Guarded by s_listMutex in link, unlink and destroyAll. Constant initialisation makes it null
// before any dynamic initialiser can build a commander.
constinit ImpCommander* s_commanderList = nullptr;

} // namespace

ImpCommander::ImpCommander(GraphicsServices* services, Listing listing) : m_listing(listing) {
    for (ObjectRecord& record : m_objects)
        record = ObjectRecord{};
    for (QueryRecord& record : m_queries)
        record = QueryRecord{};
    for (ResultSlot& slot : m_ring) {
        slot = ResultSlot{};
        // Unanswered must differ from 0, which is a real answer: no visible samples, so hidden.
        slot.m_value = kNoResult;
    }
    for (auto& block : m_vertices)
        for (Vector3& v : block)
            v = Vector3();
    if (m_listing == Listing::Listed) {
        addLiveObject(kLiveCommanders);
        link();
    }
    allocateQueryObjects(services);
}

// Order matters: pending answers go out while their streams are still referenced, and the query
// objects go back only after no slot is waiting on them.
ImpCommander::~ImpCommander() {
    // The traversal still counts on an answer for every pending query.
    for (u32 i = 0; i < m_pendingCount; ++i) {
        // Oldest first, wrapping at the ring's end: with the start on the last slot and three
        // pending, the walk visits the last slot, then 0, then 1.
        ResultSlot& slot = m_ring[(m_resultStart + i) % kResultSlots];
        writeResult(slot.m_results, kVisibleResult);
        slot.m_results->release();
        slot.m_results = nullptr;
    }
    m_pendingCount = 0;
    releaseResultsTarget();
    releaseQueryObjects();
    if (m_listing == Listing::Listed)
        unlink();
    if (m_owner)
        CommanderAccess::clear(m_owner);
    detachReaders();
    if (m_listing == Listing::Listed)
        removeLiveObject(kLiveCommanders);
}

// Nested so that the generic list can reach the private link fields.
struct ImpCommander::Links {
    static ImpCommander*& next(ImpCommander* c) { return c->m_next; }
    static ImpCommander*& previous(ImpCommander* c) { return c->m_previous; }
};

void ImpCommander::link() {
    std::lock_guard<std::mutex> guard(s_listMutex);
    IntrusiveList<ImpCommander, Links>(s_commanderList).pushFront(this);
}

void ImpCommander::unlink() {
    std::lock_guard<std::mutex> guard(s_listMutex);
    IntrusiveList<ImpCommander, Links>(s_commanderList).unlink(this);
}

// Each round deletes the current head, whose destructor unlinks it, so the next round sees a new
// head or null.
void ImpCommander::destroyAll() {
    for (;;) {
        ImpCommander* head;
        {
            // The lock must be dropped before deleteObject: the destructor's unlink takes the same
            // non-recursive mutex and would deadlock.
            std::lock_guard<std::mutex> guard(s_listMutex);
            head = s_commanderList;
        }
        if (!head)
            return;
        deleteObject(head);
    }
}

// Stops at the first refusal and works with what it got. With none, or with null services,
// readQueries answers each query as visible.
void ImpCommander::allocateQueryObjects(GraphicsServices* services) {
    m_services = services;
    m_receivedCount = m_freeCount = 0;
    if (!services)
        return;
    while (m_receivedCount < kMaxQueryObjects) {
        void* object = services->allocateQueryObject();
        if (!object)
            break;
        m_received[m_receivedCount++] = object;
        m_free[m_freeCount++] = object;
    }
}

void ImpCommander::releaseQueryObjects() {
    // Walks m_received rather than m_free, so objects still held by pending slots are given back
    // too.
    for (u32 i = 0; i < m_receivedCount; ++i)
        m_services->releaseQueryObject(m_received[i]);
    m_receivedCount = m_freeCount = 0;
}

// Pops the most recently returned object. If all 8 received objects sit in the unissued batch,
// issuing makes 8 pending, one waiting call frees the oldest, and the loop ends. Null comes back
// only when there is nothing to wait for.
void* ImpCommander::takeQueryObject() {
    while (m_freeCount == 0) {
        // Every object not pending is in the batch being built: hand that batch to the
        // host first, or nothing could ever come back.
        if (m_pendingCount == 0)
            issueQueryBatch();
        if (m_pendingCount == 0)
            return nullptr;
        processQueryResults(true);
    }
    return m_free[--m_freeCount];
}

void ImpCommander::returnQueryObject(void* object) { m_free[m_freeCount++] = object; }

void ImpCommander::command(QZ::Commander::Command code) {
    if (m_owner)
        m_owner->command(code);
}

// Opens the window that resultData serves during the command. The wait flag is not used here
// because it travels in the slot's value.
void ImpCommander::requestResults(u32 start, u32 count, bool) {
    m_dataStart = start;
    m_dataCount = count;
    command(QZ::Commander::QUERY_RESULTS);
}

// Pending answers can belong to different requests, so the writer moves whenever the stream
// changes and holds its own reference meanwhile.
void ImpCommander::writeResult(DataStream* results, u32 result) {
    if (results != m_resultsTarget) {
        releaseResultsTarget();
        m_resultsWriter.attach(results);
        results->addReference();
        m_resultsTarget = results;
    }
    m_resultsWriter.write(result);
}

void ImpCommander::releaseResultsTarget() {
    if (!m_resultsTarget)
        return;
    // Detach first: the release may drop the last reference to the stream.
    m_resultsWriter.detach();
    m_resultsTarget->release();
    m_resultsTarget = nullptr;
}

// Skips unattached readers, so the destructor can call it after endRequest already has.
void ImpCommander::detachReaders() {
    for (DataStreamReader* reader : {&m_commandReader, &m_queryReader, &m_visibleReader, &m_lineReader, &m_vertexReader})
        if (reader->stream())
            reader->detach();
}

const QZ::Commander::ObjectData* ImpCommander::objectData(i32 i) const {
    // m_dataCount belongs to whichever command is current, so the array's own size is checked as
    // well.
    return i >= 0 && u32(i) < m_dataCount && u32(i) < kMaxVisiblePerHeader ? &m_objects[i] : nullptr;
}

const QZ::Commander::OcclusionQueryData* ImpCommander::queryData(i32 i) const {
    return i >= 0 && u32(i) < m_dataCount && u32(i) < kMaxQueriesPerHeader ? &m_queries[i] : nullptr;
}

// The index is relative to m_dataStart: with start 10 and count 1, index 0 gives slot 10 and index
// 1 gives null.
QZ::Commander::OcclusionQueryResultData* ImpCommander::resultData(i32 i) {
    if (i < 0 || u32(i) >= m_dataCount || m_dataStart + u32(i) >= kResultSlots)
        return nullptr;
    return &m_ring[m_dataStart + u32(i)];
}

QZ::LibraryDefs::LineType ImpCommander::line2D(Vector2& a, Vector2& b, Vector4& colour) const {
    a = m_line2D[0];
    b = m_line2D[1];
    colour = m_lineColour;
    return m_lineType;
}

QZ::LibraryDefs::LineType ImpCommander::line3D(Vector3& a, Vector3& b, Vector4& colour) const {
    a = m_line3D[0];
    b = m_line3D[1];
    colour = m_lineColour;
    return m_lineType;
}

} // namespace Kavro
