// Start and end of the data shared by all cameras, and of the traversal thread with it.
#include "kavroWorkerData.hpp"

#include "kavroDataStreamWriter.hpp"
#include "kavroNewObject.hpp"
#include "kavroTraversal.hpp"

namespace Kavro {

constinit System::Thread g_traversalThread = nullptr;

namespace {

DataStream* newStream(const char* tag, u32 words) {
    DataStream* stream = newObject<DataStream>(tag, words);
    // A stream without its ring cannot carry a word.
    if (stream && stream->capacity() == 0) {
        deleteObject(stream);
        return nullptr;
    }
    return stream;
}

// Frees what exists of the block; the traversal thread has ended or never started.
void freeWorkerData(WorkerData* data) {
    deleteObject(data->m_commandQueue);
    deleteObject(data->m_debugLines);
    deleteObject(data->m_queuedQueryCommands);
    deleteObject(data->m_visibleQueue);
    deallocate(data->m_wtWaiting);
    deleteObject(data->m_vertexBufferStream);
    System::closeSemaphore(data->m_exitSemaphore);
    deleteObject(data);
}

// The request stream's first word (the exit semaphore's handle) or its last (the word 0),
// written, flushed and detached on the calling thread.
template <class Write>
void writeToRequestStream(WorkerData* data, Write write) {
    DataStreamWriter writer;
    writer.attach(&data->m_requestStream);
    write(writer);
    writer.detach();
}

} // namespace

WorkerData* startWorkerData() {
    WorkerData* data = newObject<WorkerData>(kWorkerDataTag);
    if (!data)
        return nullptr;
    data->m_commandQueue = newStream(kCommandQueueTag, kCommandQueueWords);
    data->m_debugLines = newStream(kDebugLinesTag, kDebugLinesWords);
    data->m_queuedQueryCommands = newStream(kQueuedQueryCommandsTag, kQueuedQueryCommandsWords);
    data->m_visibleQueue = newStream(kVisibleQueueTag, kVisibleQueueWords);
    data->m_vertexBufferStream = newStream(kVertexBufferStreamTag, kVertexBufferStreamWords);
    data->m_wtWaiting = static_cast<u32*>(allocate(sizeof(u32), kWtWaitingTag));
    if (data->m_wtWaiting)
        System::atomicExchange(data->m_wtWaiting, 0);
    data->m_exitSemaphore = System::createSemaphore();
    const bool complete = data->m_commandQueue && data->m_debugLines && data->m_queuedQueryCommands &&
                          data->m_visibleQueue && data->m_vertexBufferStream && data->m_wtWaiting &&
                          data->m_exitSemaphore && data->m_requestStream.capacity() != 0 &&
                          data->m_replyStream.capacity() != 0;
    if (!complete) {
        freeWorkerData(data);
        return nullptr;
    }
    writeToRequestStream(data, [data](DataStreamWriter& w) { w.writePointer(data->m_exitSemaphore); });
    g_traversalThread = System::createTraversalThread(&Traversal::threadMain, &data->m_requestStream);
    if (!g_traversalThread) {
        freeWorkerData(data);
        return nullptr;
    }
    return data;
}

void endWorkerData(WorkerData* data) {
    if (!data)
        return;
    writeToRequestStream(data, [](DataStreamWriter& w) { w.write(kRequestStreamEndWord); });
    System::attachSemaphore(data->m_exitSemaphore);
    System::waitSemaphore(data->m_exitSemaphore);
    System::detachSemaphore(data->m_exitSemaphore);
    freeWorkerData(data);
    System::closeTraversalThread(g_traversalThread);
    g_traversalThread = nullptr;
}

} // namespace Kavro
