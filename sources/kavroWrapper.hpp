// The library's command path: the API command stream and its writer shared by the host
// threads, the return stream of the finish barrier, the API worker and its semaphores.
// All of it exists between Library::init and Library::exit and is null outside.
#pragma once

#include "kavroDataStream.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroSystem.hpp"

#include <atomic>

namespace Kavro {

class APIWorker;
class DataStreamReader;
class DataStreamWriter;

// Size of the API command stream (its ring holds 512 words more).
inline constexpr u32 kCommandStreamWords = 4096;

extern DataStream* g_dataStream;
// The single writer of g_dataStream, used by every host thread under g_libraryLock.
extern DataStreamWriter* g_dataStreamWriter;
extern DataStream* g_returnStream;
// Reads the worker's answers to finish barriers, under g_libraryLock.
extern DataStreamReader* g_returnStreamReader;
extern System::Semaphore g_workerExitSemaphore;
// Released by the traversal once per visibility request that the worker hands out.
extern System::Semaphore g_requestDoneSemaphore;
// The API lock; read without a lock by every host call, so an atomic word.
extern std::atomic<System::Mutex> g_libraryLock;
extern APIWorker* g_apiWorker;
extern System::Thread g_apiWorkerThread;
extern std::atomic<u8> g_libraryInitialized;
// The platform thread hook has run; never cleared.
extern std::atomic<u8> g_threadsInitialized;

inline System::Mutex libraryLock() { return g_libraryLock.load(std::memory_order_relaxed); }

// The finish barrier: returns once the worker has applied every command written before
// it. Does nothing while the library is not initialised.
void finishAPICommands();

} // namespace Kavro
