// The API worker thread, which applies every command record in stream order.
#pragma once

#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroSystem.hpp"

namespace Kavro {

// What the worker keeps on its own thread while it runs.
struct APIWorkerContext {
    // Reads g_dataStream.
    DataStreamReader commands;
    // Writes g_returnStream.
    DataStreamWriter replies;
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

private:
    static void serve(APIWorkerContext& context);
};

} // namespace Kavro
