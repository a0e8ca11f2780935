// What a test needs to hand the traversal a request by hand: the shared streams, one
// camera's own streams, the six arrays a request names, and a request image over them.
#pragma once

#include "kavroCameraHistory.hpp"
#include "kavroDatabase.hpp"
#include "kavroImpCamera.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectData.hpp"
#include "kavroRequestImage.hpp"
#include "kavroWorkerData.hpp"

namespace Kavro::Test {

// The five shared streams, the reply stream and the waiting word, as a WorkerData holds them.
struct SharedStreams {
    SharedStreams() {
        data.m_commandQueue = newObject<DataStream>("test commands", kCommandQueueWords);
        data.m_queuedQueryCommands = newObject<DataStream>("test queries", kQueuedQueryCommandsWords);
        data.m_visibleQueue = newObject<DataStream>("test visible", kVisibleQueueWords);
        data.m_debugLines = newObject<DataStream>("test lines", kDebugLinesWords);
        data.m_vertexBufferStream = newObject<DataStream>("test vertices", kVertexBufferStreamWords);
        data.m_wtWaiting = &waiting;
    }
    ~SharedStreams() {
        deleteObject(data.m_commandQueue);
        deleteObject(data.m_queuedQueryCommands);
        deleteObject(data.m_visibleQueue);
        deleteObject(data.m_debugLines);
        deleteObject(data.m_vertexBufferStream);
    }
    SharedStreams(const SharedStreams&) = delete;
    SharedStreams& operator=(const SharedStreams&) = delete;

    WorkerData data;
    u32 waiting = 0;
};

// One camera's query-data streams and results, the carry stream holding its first 0
// unless asked not to.
struct CameraStreams {
    explicit CameraStreams(bool carryZero = true) {
        queryData = newObject<DataStream>("test query data", kQueryDataStreamWords);
        queryData2 = newObject<DataStream>("test query data 2", kQueryDataStream2Words);
        results = newObject<DataStream>("test results", kResultsStreamWords);
        if (carryZero)
            writeCarry(0);
    }
    ~CameraStreams() {
        deleteObject(queryData);
        deleteObject(queryData2);
        results->release();
    }
    CameraStreams(const CameraStreams&) = delete;
    CameraStreams& operator=(const CameraStreams&) = delete;

    // A word into the carry stream from the calling thread, whose claim is then given up.
    void writeCarry(u32 word) {
        DataStreamWriter writer;
        writer.attach(queryData2);
        writer.write(word);
        writer.flush();
        writer.detach();
        queryData2->releaseWriterThread();
    }

    DataStream* queryData;
    DataStream* queryData2;
    DataStream* results;
};

// The six arrays that a request's descriptors name.
struct RequestArrays {
    FastData<DatabaseNode*> nodes;
    FastData<DatabaseNodeRecord> nodeRecords;
    FastData<ObjectRecord> objectRecords;
    FastData<ObjectBounds> objectBounds;
    FastData<CameraObjectEntry> objectEntries;
    FastData<CameraNodeEntry> nodeEntries;

    u32 holdCounts[6] = {};
    // The six hold counts, in request order.
    const u32* holds() {
        const u32 h[6] = {nodes.holdCount(),         nodeRecords.holdCount(),   objectRecords.holdCount(),
                          objectBounds.holdCount(), objectEntries.holdCount(), nodeEntries.holdCount()};
        std::memcpy(holdCounts, h, sizeof(h));
        return holdCounts;
    }
};

// A request over the streams and arrays; the caller sets what the test is about.
inline RequestImage makeRequest(SharedStreams& shared, CameraStreams& camera, RequestArrays& arrays,
                                DataStream* reply, System::Semaphore requestDone) {
    RequestImage r;
    const WorkerData& d = shared.data;
    void* handles[6] = {d.m_commandQueue, d.m_queuedQueryCommands, d.m_visibleQueue,
                        d.m_debugLines,   d.m_vertexBufferStream,  d.m_wtWaiting};
    std::memcpy(r.handles, handles, sizeof(handles));
    r.queryData = camera.queryData;
    r.queryData2 = camera.queryData2;
    r.reply = reply;
    r.results = camera.results;
    r.requestDone = requestDone;
    r.cameraFrame = 129;
    r.budget = 500;
    r.sets[0] = RequestDescriptor::of(arrays.nodes);
    r.sets[1] = RequestDescriptor::of(arrays.nodeRecords);
    r.sets[2] = RequestDescriptor::of(arrays.objectRecords);
    r.sets[3] = RequestDescriptor::of(arrays.objectBounds);
    r.sets[4] = RequestDescriptor::of(arrays.objectEntries);
    r.sets[5] = RequestDescriptor::of(arrays.nodeEntries);
    return r;
}

} // namespace Kavro::Test
