// The API worker's loop.
#include "kavroAPIWorker.hpp"

#include "kavroAPICommands.hpp"
#include "kavroAttachedStreamEnd.hpp"
#include "kavroWrapper.hpp"

namespace Kavro {

u32 APIWorker::run(void*) {
    {
        APIWorkerContext context;
        AttachedStreamEnd reading(context.commands, g_dataStream);
        AttachedStreamEnd replying(context.replies, g_returnStream);
        context.requestDone = g_requestDoneSemaphore;
        System::attachSemaphore(context.requestDone);
        serve(context);
    }
    // Library::exit frees the streams once this is released: nothing shared is touched
    // after it.
    System::releaseSemaphore(g_workerExitSemaphore);
    return 0;
}

void APIWorker::serve(APIWorkerContext& context) {
    while (serveCommand(context)) {
    }
}

bool APIWorker::serveCommand(APIWorkerContext& context) {
    const u32 id = context.commands.readWord();
    while (context.pendingRequests > 0) {
        System::waitSemaphore(context.requestDone);
        --context.pendingRequests;
    }
    return isSkippedCommand(id) || applyAPICommand(id, context);
}

} // namespace Kavro
