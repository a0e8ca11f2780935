// Plays the traversal's side of the command exchange: the streams all cameras share, one
// set of streams per camera, and writers that put each record where the traversal would.
// The writers belong to the thread that writes; the commander reads on its own thread.
#pragma once

#include "kavroBoxQueryGeometry.hpp"
#include "kavroCommandHeader.hpp"
#include "kavroImpCommander.hpp"
#include "kavroNewObject.hpp"
#include "kavroSystem.hpp"

#include <vector>

namespace KavroTest {

using namespace Kavro;

// One camera's streams, as the camera creates them.
struct ScriptedCamera {
    ScriptedCamera() {
        initStream = newObject<DataStream>("test init", 512u);
        timingStream = newObject<DataStream>("test timing", 512u);
        results = newObject<DataStream>("test results", 10000u);
    }
    ~ScriptedCamera() {
        resultsReader.detach();
        deleteObject(initStream);
        deleteObject(timingStream);
        if (results)
            results->release();
    }
    // Gives up the camera's reference, as a destroyed camera does.
    void releaseResults() {
        resultsReader.detach();
        results->release();
        results = nullptr;
    }
    // The API worker's four timing values for one request.
    void writeTiming() {
        DataStreamWriter writer;
        writer.attach(timingStream);
        for (u32 i = 0; i < kTimingWords; ++i)
            writer.write(i);
        writer.detach();
    }
    // The next result word, read as the traversal does.
    i32 readResult() {
        if (!resultsReader.stream())
            resultsReader.attach(results);
        return i32(resultsReader.readWord());
    }
    bool hasResult() {
        if (!resultsReader.stream())
            resultsReader.attach(results);
        return resultsReader.hasData();
    }

    DataStream* initStream = nullptr;
    DataStream* timingStream = nullptr;
    DataStream* results = nullptr;
    u32 properties = 0x3;
    DataStreamReader resultsReader;
};

class ScriptedTraversal {
public:
    ScriptedTraversal() {
        m_commandQueue = newObject<DataStream>("test commands", 512u);
        m_queries = newObject<DataStream>("test queries", 4000u);
        m_visible = newObject<DataStream>("test visible", 1024u);
        m_lines = newObject<DataStream>("test lines", 512u);
        m_vertices = newObject<DataStream>("test vertices", 25600u);
    }
    ~ScriptedTraversal() {
        detachWriters();
        for (DataStream* s : {m_commandQueue, m_queries, m_visible, m_lines, m_vertices})
            deleteObject(s);
    }

    CommanderHandOff handOff(ScriptedCamera& camera) {
        return {m_commandQueue, m_queries, m_visible, m_lines, m_vertices, &m_wtWaiting, camera.results,
                camera.timingStream, camera.properties};
    }

    // Claims the writing ends for the calling thread.
    void attachWriters() {
        m_commandWriter.attach(m_commandQueue);
        m_queryWriter.attach(m_queries);
        m_visibleWriter.attach(m_visible);
        m_lineWriter.attach(m_lines);
        m_vertexWriter.attach(m_vertices);
    }
    void detachWriters() {
        for (DataStreamWriter* w : {&m_commandWriter, &m_queryWriter, &m_visibleWriter, &m_lineWriter, &m_vertexWriter})
            if (w->stream())
                w->detach();
    }
    void flush() {
        for (DataStreamWriter* w : {&m_queryWriter, &m_visibleWriter, &m_lineWriter, &m_vertexWriter, &m_commandWriter})
            w->flush();
    }

    void header(u32 type, u32 count = 0) {
        const CommandHeader h{type, 0, 0, count};
        m_commandWriter.write(&h, kCommandHeaderWords);
    }
    void frameBegin() { header(kHeaderFrameBegin); }
    void viewer(const ViewerData& data) {
        header(kHeaderViewer);
        m_commandWriter.write(&data, kViewerDataWords);
        m_commandWriter.write(0u);
    }
    // One batch of visible objects and its end header.
    void visible(const std::vector<std::pair<void*, u32>>& objects) {
        for (const auto& [pointer, flags] : objects) {
            m_visibleWriter.writePointer(pointer);
            m_visibleWriter.write(flags);
        }
        header(kHeaderVisible, u32(objects.size()));
        header(kHeaderVisibleBatchEnd);
    }
    // One query record over the boxes, its corners in the vertex stream.
    void query(const std::vector<Matrix3x4>& boxes) {
        QueryCounts counts;
        for (const Matrix3x4& box : boxes)
            writeBoxVertices(counts, box, m_vertexWriter);
        const u32 record[kQueryRecordWords] = {counts.vertices, 0, counts.triangles};
        m_queryWriter.write(record, kQueryRecordWords);
    }
    // n single-box queries announced in headers of at most 16.
    void queries(u32 n, const Matrix3x4& box = Matrix3x4::identity()) {
        for (u32 done = 0; done < n;) {
            const u32 batch = n - done < kMaxQueriesPerHeader ? n - done : kMaxQueriesPerHeader;
            for (u32 i = 0; i < batch; ++i)
                query({box});
            header(kHeaderQueries, batch);
            done += batch;
            flush();
        }
    }
    void line2D(const Line2DRecord& line) {
        m_lineWriter.write(&line, kLine2DWords);
        header(kHeaderLine2D, 1);
    }
    void line3D(const Line3DRecord& line) {
        m_lineWriter.write(&line, kLine3DWords);
        header(kHeaderLine3D, 1);
    }
    void statistics(const std::vector<std::pair<i32, f32>>& pairs) {
        header(kHeaderStatistics, u32(pairs.size()));
        for (const auto& [index, value] : pairs) {
            m_commandWriter.write(u32(index));
            m_commandWriter.write(&value, 1);
        }
    }
    void frameEnd() {
        header(kHeaderFrameEnd);
        header(kHeaderEndOfStream);
        flush();
    }

    // Reads n results of a camera the way the traversal does: flagged as waiting.
    std::vector<i32> waitForResults(ScriptedCamera& camera, u32 n) {
        std::vector<i32> results;
        System::atomicExchange(&m_wtWaiting, 1);
        for (u32 i = 0; i < n; ++i)
            results.push_back(camera.readResult());
        System::atomicExchange(&m_wtWaiting, 0);
        return results;
    }

    u32* wtWaiting() { return &m_wtWaiting; }

private:
    DataStream* m_commandQueue;
    DataStream* m_queries;
    DataStream* m_visible;
    DataStream* m_lines;
    DataStream* m_vertices;
    alignas(16) u32 m_wtWaiting = 0;
    DataStreamWriter m_commandWriter;
    DataStreamWriter m_queryWriter;
    DataStreamWriter m_visibleWriter;
    DataStreamWriter m_lineWriter;
    DataStreamWriter m_vertexWriter;
};

// A Commander's request, stepped on the calling thread.
inline void processRequest(ScriptedTraversal& traversal, ScriptedCamera& camera, QZ::Commander* commander) {
    runCommanderExchange(*camera.initStream, traversal.handOff(camera), commander);
}

} // namespace KavroTest
