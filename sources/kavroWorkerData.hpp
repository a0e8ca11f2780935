// The block of data that every camera shares: the traversal thread's request stream, the
// five streams it writes for the host's commanders, and the word that says whether it is
// waiting for query results. The first camera creates it and starts the traversal thread;
// the last camera ends the thread and frees it.
#pragma once

#include "kavroDataStream.hpp"
#include "kavroSystem.hpp"

namespace Kavro {

// Words each stream is created for (the ring holds 512 more).
inline constexpr u32 kRequestStreamWords = 512;
inline constexpr u32 kReplyStreamWords = 512;
inline constexpr u32 kCommandQueueWords = 512;
inline constexpr u32 kQueuedQueryCommandsWords = 4000;
inline constexpr u32 kVisibleQueueWords = 1024;
inline constexpr u32 kDebugLinesWords = 512;
inline constexpr u32 kVertexBufferStreamWords = 25600;

inline constexpr const char* kWorkerDataTag = "ImpCamera s_workerData";
inline constexpr const char* kCommandQueueTag = "ImpCamera m_commandQueue";
inline constexpr const char* kQueuedQueryCommandsTag = "ImpCamera m_queuedQueryCommands";
inline constexpr const char* kVisibleQueueTag = "ImpCamera m_visibleQueue";
inline constexpr const char* kDebugLinesTag = "ImpCamera m_debugLines";
inline constexpr const char* kVertexBufferStreamTag = "Vertex buffer stream";
inline constexpr const char* kWtWaitingTag = "m_wtWaiting";

// Words of the request stream around the requests: the first word after the exit
// semaphore's handle announces a request; any other word ends the traversal thread.
inline constexpr u32 kRequestAnnounceWord = 1;
inline constexpr u32 kRequestStreamEndWord = 0;

// The six handles a request and a commander's hand-off record carry, in this order.
inline constexpr u32 kSharedHandleCount = 6;

// Shared by all cameras (ImpCamera::s_workerData); written by the camera that creates or
// ends it, read by the traversal thread and by every commander.
struct WorkerData {
    // Released by the traversal thread as it ends.
    System::Semaphore m_exitSemaphore = nullptr;
    // Exit semaphore handle once, then per request the word 1 and the request; the word 0
    // ends the thread.
    DataStream m_requestStream{kRequestStreamWords};
    // The traversal attaches a writer for each request and writes nothing.
    DataStream m_replyStream{kReplyStreamWords};
    // Written by the traversal, read by the commander of the request's camera.
    DataStream* m_commandQueue = nullptr;
    DataStream* m_queuedQueryCommands = nullptr;
    DataStream* m_visibleQueue = nullptr;
    DataStream* m_debugLines = nullptr;
    DataStream* m_vertexBufferStream = nullptr;
    // 1 exactly while the traversal is blocked reading one query result; changed and read
    // only with System::atomicExchange and System::atomicRead.
    u32* m_wtWaiting = nullptr;
};

// Allocates the block and its streams, writes the exit semaphore's handle into the request
// stream and starts the traversal thread. Null, with nothing left behind, when any part of
// it cannot be had.
WorkerData* startWorkerData();
// Ends the traversal thread (the word 0, then a wait on the exit semaphore), joins it and
// frees the block with its streams. Null does nothing.
void endWorkerData(WorkerData* data);

} // namespace Kavro
