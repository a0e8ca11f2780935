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
    DataStreamReader& commands = context.commands;
    // The record engines send most, standing whole in the buffer with no request to wait
    // for: one check and one consume for the id and the payload together.
    constexpr u32 kMatrixRecordWords = 1 + kObjectMatrixPayloadWords;
    if (commands.bufferedWords() >= kMatrixRecordWords && context.pendingRequests == 0) {
        const u32* record = commands.currentReadPointer();
        if (record[0] == kCommandSetObjectToCellMatrix) {
            applyObjectMatrix(record + 1);
            commands.consume(kMatrixRecordWords);
            return true;
        }
    }
    const u32 id = commands.readWord();
    while (context.pendingRequests > 0) {
        System::waitSemaphore(context.requestDone);
        --context.pendingRequests;
    }
    return isSkippedCommand(id) || applyAPICommand(id, context);
}

} // namespace Kavro
