// The worker side of the API command records: one case per command id.
#include "kavroAPICommands.hpp"

#include "kavroAPIWorker.hpp"

namespace Kavro {

namespace {

void resolveVisibility(APIWorkerContext& context) {
    void* camera = context.commands.readPointer();
    // The camera's visibility request is handed to the traversal here.
    static_cast<void>(camera);
    context.pendingRequests = 1;
}

void answerFinish(APIWorkerContext& context) {
    context.replies.write(0);
    context.replies.flush();
}

} // namespace

bool applyAPICommand(u32 id, APIWorkerContext& context) {
    switch (id) {
    case kCommandResolveVisibility:
        resolveVisibility(context);
        return true;
    case kCommandExit:
        return false;
    case kCommandFinish:
        answerFinish(context);
        return true;
    default:
        // The scene commands' handlers are added here, one case each.
        return true;
    }
}

} // namespace Kavro
