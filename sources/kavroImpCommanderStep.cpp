// One request's exchange: the hand-off, the decoding of each command header into a call of
// the host's Commander, and the round trip of query results.
#include "kavroImpCommander.hpp"

#include "kavroAssert.hpp"
#include "kavroAttachedStreamEnd.hpp"
#include "kavroStatistics.hpp"
#include "kavroSystem.hpp"

#include <cstring>

namespace Kavro {

using QZ::Commander;
using QZ::LibraryDefs;

namespace {

// A sample count as the traversal reads it: an unanswered query counts visible, and a
// count beyond the signed 32-bit range stays positive.
u32 resultWord(u64 resultBits) {
    if (resultBits == ImpCommander::kNoResult)
        return ImpCommander::kVisibleResult;
    // 0 stays 0, the one value counted as hidden, and 5 stays 5; 0x80000000 becomes 0x7FFFFFFF,
    // which a signed reader does not see as negative.
    return resultBits > 0x7FFFFFFFu ? 0x7FFFFFFFu : u32(resultBits);
}

} // namespace

// The order of writes is the format: init reads the same eight pointers and the properties word in
// this sequence, so both must change together.
void writeCommanderHandOff(DataStreamWriter& writer, const CommanderHandOff& handOff) {
    writer.writePointer(handOff.commandQueue);
    writer.writePointer(handOff.queuedQueryCommands);
    writer.writePointer(handOff.visibleQueue);
    writer.writePointer(handOff.debugLines);
    writer.writePointer(handOff.vertexBufferStream);
    writer.writePointer(handOff.wtWaiting);
    writer.writePointer(handOff.results);
    writer.writePointer(handOff.timingStream);
    writer.write(handOff.properties);
}

// Attaches the readers for a new request. Slots still pending from an earlier request are left
// alone and are answered later into their own streams.
void ImpCommander::init(DataStream* initStream) {
    DataStreamReader handOff;
    AttachedStreamEnd<DataStreamReader> attachedHandOff(handOff, initStream);
    m_commandReader.attach(static_cast<DataStream*>(handOff.readPointer()));
    m_queryReader.attach(static_cast<DataStream*>(handOff.readPointer()));
    m_visibleReader.attach(static_cast<DataStream*>(handOff.readPointer()));
    m_lineReader.attach(static_cast<DataStream*>(handOff.readPointer()));
    m_vertexReader.attach(static_cast<DataStream*>(handOff.readPointer()));
    m_wtWaiting = static_cast<u32*>(handOff.readPointer());
    // No reference is added here; writeResult and each ring slot add their own when they need the
    // stream to last.
    m_requestResults = static_cast<DataStream*>(handOff.readPointer());
    releaseResultsTarget();
    DataStreamReader timing;
    AttachedStreamEnd<DataStreamReader> attachedTiming(timing, static_cast<DataStream*>(handOff.readPointer()));
    m_countVisibleFromResults = (handOff.readWord() & kPropertyCountVisibleFromResults) != 0;
    // The last timing value is written once this camera's request has gone out.
    u32 timingValues[kTimingWords];
    // The values are discarded; reading all of them holds init back until the last has been
    // written.
    timing.readWords(timingValues, kTimingWords);
}

void ImpCommander::addWaitTime(u64 startCycles) {
    const u64 cycles = System::readCycleCounter() - startCycles;
    // The division is done in f64 because a large cycle count would lose its low digits in f32.
    g_statistics.add(LibraryDefs::STAT_COMMANDERWAITTIME, f32(f64(cycles) / f64(System::getCycleFrequency())));
}

// Handles one command header and returns true while more of the request may follow; only the
// end-of-stream header gives false.
bool ImpCommander::step() {
    // While the traversal is still busy, collect the answers the host already has; when it
    // waits for a result, make the host give the oldest one.
    while (m_pendingCount != 0 && !m_commandReader.hasData()) {
        const u64 start = System::readCycleCounter();
        // Read anew on each turn, since the traversal may begin to wait while this loop is
        // polling.
        const bool waiting = System::atomicRead(m_wtWaiting) == 1;
        const i32 taken = processQueryResults(waiting);
        if (!waiting && taken == 0)
            System::yield();
        if (!waiting)
            addWaitTime(start);
    }
    // Sampled before the read, so that only a read which had to wait for the traversal is timed.
    const bool hadData = m_commandReader.hasData();
    const u64 start = System::readCycleCounter();
    CommandHeader header;
    m_commandReader.readWords(&header, kCommandHeaderWords);
    if (!hadData)
        addWaitTime(start);

    switch (header.type) {
    case kHeaderFrameBegin:
        command(Commander::FRAME_BEGIN);
        break;
    case kHeaderViewer: {
        m_commandReader.readWords(&m_viewerData, kViewerDataWords);
        // One more word follows the viewer data; it must be consumed or the next header would be
        // read from the wrong place.
        m_commandReader.readWord();
        command(Commander::VIEWER);
        break;
    }
    case kHeaderVisible:
        readVisible(header.count);
        break;
    case kHeaderVisibleBatchEnd:
        command(Commander::VISIBLE_BATCH_END);
        break;
    case kHeaderQueries:
        readQueries(header.count);
        break;
    case kHeaderLine2D:
        readLine<Line2DRecord>(m_line2D, Commander::LINE_2D);
        break;
    case kHeaderLine3D:
        readLine<Line3DRecord>(m_line3D, Commander::LINE_3D);
        break;
    case kHeaderStatistics:
        readStatistics(header.count);
        break;
    case kHeaderEndOfStream:
        endRequest();
        return false;
    default:
        break;
    }
    return true;
}

void ImpCommander::readVisible(u32 count) {
    // Visible objects are counted either here or as query results arrive, chosen by the hand-off's
    // property, so that none is counted twice.
    if (!m_countVisibleFromResults)
        g_statistics.add(LibraryDefs::STAT_DATABASEOBSVISIBLE, f32(count));
    // The traversal announces at most 64 at a time; more would reach the host in parts.
    KAVRO_ASSERT(count <= kMaxVisiblePerHeader);
    while (count != 0) {
        // A count of 150 with a limit of 64 gives three commands of 64, 64 and 22 objects.
        const u32 n = count < kMaxVisiblePerHeader ? count : kMaxVisiblePerHeader;
        // The batch is read as one block: 64 records of 1 + kPointerWords words fit.
        static_assert(kMaxVisiblePerHeader * kVisibleRecordWords <= kStagingWords);
        u32 words[kMaxVisiblePerHeader * kVisibleRecordWords];
        m_visibleReader.readWords(words, n * kVisibleRecordWords);
        for (u32 i = 0; i < n; ++i) {
            const u32* record = &words[i * kVisibleRecordWords];
            void* userPointer;
            std::memcpy(&userPointer, record, sizeof(userPointer));
            m_objects[i].m_userPointer = userPointer;
            m_objects[i].m_flags = record[kPointerWords];
        }
        m_dataStart = 0;
        m_dataCount = n;
        command(Commander::VISIBLE_OBJECTS);
        count -= n;
    }
}

// Turns each query record into a batch entry and a ring slot, issuing whenever the batch is full.
// Every record and its vertices are consumed even if the query cannot be issued, which keeps both
// streams in step.
void ImpCommander::readQueries(u32 count) {
    KAVRO_ASSERT(count <= kMaxQueriesPerHeader);
    for (u32 i = 0; i < count; ++i) {
        // Taking an object may first hand the batch built so far to the host.
        void* object = m_receivedCount != 0 ? takeQueryObject() : nullptr;
        u32 record[kQueryRecordWords];
        m_queryReader.readWords(record, kQueryRecordWords);
        const u32 vertexCount = record[0];
        const u32 triangleCount = record[2];
        KAVRO_ASSERT(vertexCount <= kMaxQueryVertices && triangleCount <= kMaxQueryTriangles);
        // Vertices beyond what a query can hold are read and dropped.
        const u32 kept = vertexCount < kMaxQueryVertices ? vertexCount : kMaxQueryVertices;
        // The batch index is read only now, because takeQueryObject may have issued the batch and
        // set the count back to 0.
        Vector3* block = m_vertices[m_batchCount];
        readVertices(block, kept);
        for (u32 dropped = kept; dropped < vertexCount;) {
            const u32 n = vertexCount - dropped < kMaxQueryVertices ? vertexCount - dropped : kMaxQueryVertices;
            Vector3 scratch[kMaxQueryVertices];
            readVertices(scratch, n);
            dropped += n;
        }
        // Nothing is pending in this case, so the immediate answer cannot overtake that of an
        // earlier query.
        if (!object) {
            // No query object at all: the query cannot be issued, so its boxes count visible.
            writeResult(m_requestResults, kVisibleResult);
            if (m_countVisibleFromResults)
                g_statistics.add(LibraryDefs::STAT_DATABASEOBSVISIBLE, 1.0f);
            continue;
        }
        QueryRecord& query = m_queries[m_batchCount];
        query.m_queryObject = object;
        query.m_vertexCount = kept;
        query.m_triangleCount = triangleCount < kMaxQueryTriangles ? triangleCount : kMaxQueryTriangles;
        query.m_vertices = block;
        query.m_triangles = kQueryTriangles.data();
        // An occupied slot holds one query object until it is answered, so no more slots are in
        // use than objects were received.
        ResultSlot& slot = m_ring[m_resultWrite];
        slot.m_queryObject = object;
        slot.m_value = kNoResult;
        slot.m_results = m_requestResults;
        // The slot keeps the stream alive by itself, since its answer may come after endRequest
        // has let go of the request's streams.
        m_requestResults->addReference();
        m_resultWrite = (m_resultWrite + 1) % kResultSlots;
        if (++m_batchCount == kMaxQueriesPerHeader)
            issueQueryBatch();
    }
    // Sends the partly filled last batch; without this its queries would stay unissued when the
    // request ends.
    issueQueryBatch();
    // Answers written for queries without an object have not been flushed yet. The writer is
    // attached only while there is a target.
    if (m_resultsTarget)
        m_resultsWriter.flush();
}

void ImpCommander::readVertices(Vector3* out, u32 count) {
    static_assert(sizeof(Vector3) == 3 * sizeof(u32));
    static_assert(kMaxQueryVertices * 3 <= kStagingWords, "a query's vertices are read in one block");
    if (count != 0)
        m_vertexReader.readWords(out, count * 3);
}

// Batch entry i is what queryData(i) returns during the command. The matching ring slots were
// filled in the same order, so pending slots stay in issue order.
void ImpCommander::issueQueryBatch() {
    if (m_batchCount == 0)
        return;
    g_statistics.add(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED, f32(m_batchCount));
    m_dataStart = 0;
    m_dataCount = m_batchCount;
    command(Commander::ISSUE_QUERIES);
    // The slots become pending only after the host has been given the queries, so no result is
    // asked for before its query is issued.
    m_pendingCount += m_batchCount;
    m_batchCount = 0;
    // Closes the window: queryData returns null outside the command.
    m_dataCount = 0;
}

// The fields are stored before the command because the host fetches them through line2D or line3D
// while handling it. The end points' type is deduced from the array passed in.
template <class Record, class Point>
void ImpCommander::readLine(Point (&ends)[2], Commander::Command code) {
    Record line;
    m_lineReader.readWords(&line, u32(sizeof(Record) / sizeof(u32)));
    m_lineType = LibraryDefs::LineType(line.type);
    ends[0] = line.a;
    ends[1] = line.b;
    m_lineColour = line.colour;
    command(code);
}

void ImpCommander::readStatistics(u32 count) {
    for (u32 i = 0; i < count; ++i) {
        u32 pair[2];
        m_commandReader.readWords(pair, 2);
        f32 value;
        // The second word carries the bits of a float, so it is copied rather than converted.
        std::memcpy(&value, &pair[1], sizeof(value));
        KAVRO_ASSERT(pair[0] < kStatisticCount);
        // The pair has already been read, so an index out of range is dropped without disturbing
        // the next pair.
        if (pair[0] < kStatisticCount)
            g_statistics.add(pair[0], value);
    }
}

// FRAME_END goes out while the readers are still attached. Pending slots survive, to be collected
// by a later step or answered by the destructor.
void ImpCommander::endRequest() {
    command(Commander::FRAME_END);
    detachReaders();
    releaseResultsTarget();
}

// Asks the host for the oldest pending answer and returns how many were taken, 0 or 1. With wait
// set and a query pending it always takes one, which takeQueryObject relies on to finish.
i32 ImpCommander::processQueryResults(bool wait) {
    // The window is the oldest pending slot alone; it never wraps past the ring's end.
    const u32 n = m_pendingCount != 0 ? 1 : 0;
    ResultSlot& slot = m_ring[m_resultStart];
    // kNoResult doubles as the mask of the result bits; the wait flag is set beside them and
    // masked off again when the answer is read.
    if (n != 0)
        slot.m_value = (slot.m_value & kNoResult) | (wait ? kWaitFlag : 0);
    requestResults(m_resultStart, n, wait);
    m_dataCount = 0;
    u32 taken = n != 0 && (slot.m_value & kNoResult) != kNoResult ? 1 : 0;
    // A host that still gave no answer after a waiting call is not asked again: the value stays
    // kNoResult and resultWord turns it into visible.
    if (taken == 0 && wait)
        taken = n;
    if (taken == 0)
        return 0;

    returnQueryObject(slot.m_queryObject);
    slot.m_queryObject = nullptr;
    const u32 result = resultWord(slot.m_value & kNoResult);
    // Goes to the stream stored with the query, which may differ from that of the current request.
    writeResult(slot.m_results, result);
    slot.m_results->release();
    slot.m_results = nullptr;
    slot.m_value = kNoResult;
    if (result == 0)
        g_statistics.add(LibraryDefs::STAT_OCCLUSIONQUERIESHIDDEN, 1.0f);
    else if (m_countVisibleFromResults)
        g_statistics.add(LibraryDefs::STAT_DATABASEOBSVISIBLE, 1.0f);
    // Flushed for each answer, because the traversal may be waiting for exactly this one.
    m_resultsWriter.flush();
    m_resultStart = (m_resultStart + taken) % kResultSlots;
    m_pendingCount -= taken;
    return i32(taken);
}

} // namespace Kavro
