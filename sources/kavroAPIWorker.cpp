// The API worker's loop.
#include "kavroAPIWorker.hpp"

#include "kavroAPICommands.hpp"
#include "kavroWrapper.hpp"

namespace Kavro {

u32 APIWorker::run(void*) {
    {
        APIWorkerContext context;
        context.commands.attach(g_dataStream);
        context.replies.attach(g_returnStream);
        System::attachSemaphore(g_requestDoneSemaphore);
        serve(context);
        context.commands.detach();
        context.replies.flush();
        context.replies.detach();
    }
    // Library::exit frees the streams once this is released: nothing shared is touched
    // after it.
    System::releaseSemaphore(g_workerExitSemaphore);
    return 0;
}

void APIWorker::serve(APIWorkerContext& context) {
    for (;;) {
        const u32 id = context.commands.readWord();
        // Only now wait for the traversal of the last request: the next command may not
        // change the scene under it.
        while (context.pendingRequests > 0) {
            System::waitSemaphore(g_requestDoneSemaphore);
            --context.pendingRequests;
        }
        if (isSkippedCommand(id))
            continue;
        if (!applyAPICommand(id, context))
            return;
    }
}

} // namespace Kavro
