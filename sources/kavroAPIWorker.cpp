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
    // The record engines send most, in a run standing whole in the buffer with no request
    // to wait for: applied in place, with one consume for the whole run.
    constexpr u32 kMatrixRecordWords = 1 + kObjectMatrixPayloadWords;
    if (context.pendingRequests == 0) {
        const u32* record = commands.currentReadPointer();
        const u32* const end = record + commands.bufferedWords();
        const u32* next = record;
        while (end - next >= i32(kMatrixRecordWords) && next[0] == kCommandSetObjectToCellMatrix) {
            applyObjectMatrix(next + 1);
            next += kMatrixRecordWords;
        }
        if (next != record) {
            commands.consume(u32(next - record));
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
