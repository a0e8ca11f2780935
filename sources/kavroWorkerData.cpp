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

void writeRequestStreamWord(WorkerData* data, const void* pointer, u32 word, bool isPointer) {
    DataStreamWriter writer;
    writer.attach(&data->m_requestStream);
    if (isPointer)
        writer.writePointer(pointer);
    else
        writer.write(word);
    writer.flush();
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
    writeRequestStreamWord(data, data->m_exitSemaphore, 0, true);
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
    writeRequestStreamWord(data, nullptr, kRequestStreamEndWord, false);
    System::attachSemaphore(data->m_exitSemaphore);
    System::waitSemaphore(data->m_exitSemaphore);
    System::detachSemaphore(data->m_exitSemaphore);
    freeWorkerData(data);
    System::closeTraversalThread(g_traversalThread);
    g_traversalThread = nullptr;
}

} // namespace Kavro
