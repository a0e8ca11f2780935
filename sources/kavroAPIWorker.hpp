// The API worker thread, which applies every command record in stream order.
#pragma once

#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroSystem.hpp"

namespace Kavro {

// What the worker keeps on its own thread while it runs: everything serve reads or writes.
struct APIWorkerContext {
    // Reads the command stream (g_dataStream).
    DataStreamReader commands;
    // Writes the answers to finish barriers (g_returnStream).
    DataStreamWriter replies;
    // Released once by the traversal of each request handed out (g_requestDoneSemaphore),
    // attached to the worker's thread.
    System::Semaphore requestDone = nullptr;
    // Visibility requests handed out whose traversal has not been awaited (0 or 1).
    u32 pendingRequests = 0;
    // The two words of the last command 32 and the cycle count when it arrived; zero
    // until one arrives.
    u32 timingWords[2] = {0, 0};
    u64 timingCycles = 0;
};

// Thread body of the API worker; holds no data of its own.
class APIWorker : public System::ThreadHelper {
public:
    // Applies commands until command 2, then releases g_workerExitSemaphore. Returns 0.
    u32 run(void* arg) override;

    // The worker's loop over the context's streams: serves commands until command 2.
    static void serve(APIWorkerContext& context);
    // Reads one command id; waits for the traversal of the request handed out last, as
    // the next command may not change the scene under it; applies the command. A run of
    // matrix records already in the buffer, with no request to wait for, is applied in
    // one call. False after command 2.
    static bool serveCommand(APIWorkerContext& context);
};

} // namespace Kavro
