// The implementation behind a host's Commander: turns the traversal's stream records into
// Commander::command calls, and runs the round trip of occlusion queries (the host's query
// objects, a ring of pending results, the sample counts written back to each issuing
// camera's results stream).
#pragma once

#include "kavroBoxQueryGeometry.hpp"
#include "kavroCommandHeader.hpp"
#include "kavroCommander.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroViewerData.hpp"

namespace Kavro {

using GraphicsServices = QZ::LibraryDefs::GraphicsServices;

// What Camera::processVisibility hands the commander for one request: the shared streams,
// the traversal's waiting word, and the camera's results and timing streams and properties.
struct CommanderHandOff {
    DataStream* commandQueue = nullptr;
    DataStream* queuedQueryCommands = nullptr;
    DataStream* visibleQueue = nullptr;
    DataStream* debugLines = nullptr;
    DataStream* vertexBufferStream = nullptr;
    u32* wtWaiting = nullptr;
    DataStream* results = nullptr;
    DataStream* timingStream = nullptr;
    u32 properties = 0;
};

// Words of the hand-off record in a stream: eight pointers and the property word.
inline constexpr u32 kHandOffWords = 8 * kPointerWords + 1;
// The timing record the API worker writes per request: four 64-bit values.
inline constexpr u32 kTimingWords = 8;
// Camera property: count visible objects from query results rather than visible reports.
inline constexpr u32 kPropertyCountVisibleFromResults = 0x20;

void writeCommanderHandOff(DataStreamWriter& writer, const CommanderHandOff& handOff);

class ImpCommander {
public:
    static constexpr u32 kResultSlots = 1000;
    static constexpr u32 kMaxQueryObjects = 1000;
    // Bits 0-62 of a result slot's value when the host has not answered.
    static constexpr u64 kNoResult = 0x7FFFFFFFFFFFFFFFull;
    static constexpr u64 kWaitFlag = 0x8000000000000000ull;
    // The result word of a query that counts visible without an answer.
    static constexpr u32 kVisibleResult = 1;

    // An ownerless commander is kept out of the list that Library::exit destroys.
    enum class Listing { Listed, Unlisted };

    explicit ImpCommander(GraphicsServices* services, Listing listing = Listing::Listed);
    // Every pending query's camera gets the result 1; the query objects go back to the
    // services; the owner's pointer to this object is cleared.
    ~ImpCommander();
    ImpCommander(const ImpCommander&) = delete;
    ImpCommander& operator=(const ImpCommander&) = delete;

    void setOwner(QZ::Commander* owner) { m_owner = owner; }

    // Reads the hand-off record from initStream and attaches the request's readers;
    // returns once the API worker has handed this camera's request to the traversal.
    void init(DataStream* initStream);
    // Handles one command header; false after the request's end.
    bool step();
    // One result round trip with the host for the oldest pending query; returns the
    // number of queries settled (0 or 1). With wait, an unanswered query counts visible.
    i32 processQueryResults(bool wait);

    // Destroys every listed commander (Library::exit).
    static void destroyAll();

    // The current command's data, for the Commander accessors.
    const QZ::Commander::Viewer* viewer() const { return &m_viewer; }
    const ViewerData& viewerData() const { return m_viewerData; }
    i32 dataCount() const { return i32(m_dataCount); }
    const QZ::Commander::ObjectData* objectData(i32 i) const;
    const QZ::Commander::OcclusionQueryData* queryData(i32 i) const;
    QZ::Commander::OcclusionQueryResultData* resultData(i32 i);
    QZ::LibraryDefs::LineType line2D(Vector2& a, Vector2& b, Vector4& colour) const;
    QZ::LibraryDefs::LineType line3D(Vector3& a, Vector3& b, Vector4& colour) const;

    u32 pendingQueries() const { return m_pendingCount; }
    u32 freeQueryObjects() const { return m_freeCount; }

private:
    using ObjectRecord = QZ::Commander::ObjectData;
    using QueryRecord = QZ::Commander::OcclusionQueryData;
    using ResultSlot = QZ::Commander::OcclusionQueryResultData;

    void allocateQueryObjects(GraphicsServices* services);
    void releaseQueryObjects();
    void* takeQueryObject();
    void returnQueryObject(void* object);
    void command(QZ::Commander::Command code);
    void requestResults(u32 start, u32 count, bool wait);

    void readVisible(u32 count);
    void readQueries(u32 count);
    void readVertices(Vector3* out, u32 count);
    void issueQueryBatch();
    // A debug line record into the current line.
    template <class Record, class Point>
    void readLine(Point (&ends)[2], QZ::Commander::Command code);
    void readStatistics(u32 count);
    void endRequest();
    // Writes one result word into a camera's results stream, retargeting the writer.
    void writeResult(DataStream* results, u32 result);
    void releaseResultsTarget();
    void detachReaders();
    void addWaitTime(u64 startCycles);

    // The list of live commanders, newest first.
    struct Links;
    void link();
    void unlink();

    QZ::Commander::Viewer m_viewer{this};
    ViewerData m_viewerData;
    QZ::Commander* m_owner = nullptr;
    Listing m_listing;
    ImpCommander* m_previous = nullptr;
    ImpCommander* m_next = nullptr;

    QZ::LibraryDefs::LineType m_lineType = QZ::LibraryDefs::LINE_NONE;
    Vector4 m_lineColour;
    Vector2 m_line2D[2];
    Vector3 m_line3D[2];

    u32 m_dataCount = 0;
    u32 m_dataStart = 0;
    bool m_countVisibleFromResults = false;

    // The result ring: slots from m_resultStart, m_pendingCount of them issued to the
    // host; slots after those belong to the query batch being built.
    u32 m_resultStart = 0;
    u32 m_resultWrite = 0;
    u32 m_pendingCount = 0;
    u32 m_batchCount = 0;

    // The current request.
    u32* m_wtWaiting = nullptr;
    DataStream* m_requestResults = nullptr;
    // The stream the results writer is attached to, with a reference of its own.
    DataStream* m_resultsTarget = nullptr;
    DataStreamReader m_commandReader;
    DataStreamReader m_queryReader;
    DataStreamReader m_visibleReader;
    DataStreamReader m_lineReader;
    DataStreamReader m_vertexReader;
    DataStreamWriter m_resultsWriter;

    // Query objects: every one received from the services, and a stack of the free ones.
    GraphicsServices* m_services = nullptr;
    u32 m_receivedCount = 0;
    u32 m_freeCount = 0;
    void* m_received[kMaxQueryObjects];
    void* m_free[kMaxQueryObjects];

    ObjectRecord m_objects[kMaxVisiblePerHeader];
    QueryRecord m_queries[kMaxQueriesPerHeader];
    ResultSlot m_ring[kResultSlots];
    Vector3 m_vertices[kMaxQueriesPerHeader][kMaxQueryVertices];
};

// The library's side of Commander: its implementation pointer.
struct CommanderAccess {
    static ImpCommander* imp(const QZ::Commander* commander) { return commander ? commander->m_imp : nullptr; }
    static void clear(QZ::Commander* commander) { commander->m_imp = nullptr; }
    // Builds the implementation of a commander that has none (the host's memory was
    // refused when it was made, or the library was taken down since), without query
    // objects: its queries count visible at once, and its host is still told what to
    // draw. Null while the memory is still refused.
    static ImpCommander* rebuild(QZ::Commander* commander);
};

// Camera::processVisibility: hands the request to the commander through the camera's
// commander-init stream and steps it to the request's end. A null commander, or one whose
// implementation could not be built or is gone, still drains the request, with every
// query counted visible, so the traversal never waits for a host that cannot answer. A
// commander without an implementation gets one first when the memory can be had.
void runCommanderExchange(DataStream& initStream, const CommanderHandOff& handOff, QZ::Commander* commander);

} // namespace Kavro
