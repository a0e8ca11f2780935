// The traversal thread's body: one Traversal for the thread's life, one request per
// announcing word, and the exit semaphore released as the very last step.
#include "kavroTraversal.hpp"

#include "kavroCommandWriting.hpp"
#include "kavroNewObject.hpp"
#include "kavroRequestLayout.hpp"

namespace Kavro {

using namespace RequestLayout;

// Serves requests from one stream until a word other than the announcing one arrives, then deletes
// the traversal and signals the exit semaphore. If the Traversal could not be allocated,
// frameEmptyRequest takes its place: it consumes the whole request, so the next announcing word is
// found where expected, and answers with a frame that holds no objects. Either way the thread
// keeps serving.
void Traversal::frameEmptyRequest(DataStreamReader& request) {
    Reader in(request, kTiming);
    u32 timing[2];
    in.block(kTiming, timing);
    void* handles[kSharedHandleCount];
    in.pointers(kSharedHandles, handles);
    // These fields are not used, but each must still be taken from the stream, in this order, to
    // reach the ones after it.
    for (Field f : {kQueryDataStream, kQueryDataStream2, kReplyStream, kResults})
        in.pointer(f);
    in.word(kFlags);
    in.word(kBitmask);
    System::Semaphore requestDone = static_cast<System::Semaphore>(in.pointer(kRequestDone));
    for (Field f : {kRootNode, kUnboundedNode, kPlaneMask})
        in.word(f);
    ViewerData viewer;
    DataStreamReader& viewerWords = in.raw(kViewer);
    viewerWords.readWords(&viewer, kViewerDataWords);
    const u32 padding = viewerWords.readWord();
    // The rest is read and dropped, a piece at a time.
    u32 scratch[kStagingWords];
    for (u32 f = kCullVolume; f < kFieldCount; ++f) {
        DataStreamReader& words = in.raw(Field(f));
        for (u32 left = kFieldWords[f]; left > 0;) {
            const u32 piece = left < kStagingWords ? left : kStagingWords;
            words.readWords(scratch, piece);
            left -= piece;
        }
    }
    {
        // The inner scope ends the writer's use of the command stream before the requester is
        // released.
        DataStreamWriter commands;
        commands.attach(static_cast<DataStream*>(handles[0]));
        writeCommandHeader(commands, kHeaderFrameBegin, 0, 0, 0, true);
        writeViewerRecord(commands, viewer, padding);
        writeStatisticsAndEnd(commands, 0);
        commands.detach();
    }
    System::releaseSemaphore(requestDone);
}

u32 Traversal::threadMain(void* requestStream) {
    Traversal* traversal = newObject<Traversal>(kTraversalTag);
    DataStreamReader reader;
    reader.attach(static_cast<DataStream*>(requestStream));
    // The exit semaphore comes once, ahead of the first announcing word, so it must be read before
    // the loop.
    System::Semaphore exitSemaphore = static_cast<System::Semaphore>(reader.readPointer());
    while (reader.readWord() == kRequestAnnounceWord) {
        if (traversal)
            traversal->processQuery(reader);
        else
            frameEmptyRequest(reader);
        System::yield();
    }
    deleteObject(traversal);
    reader.detach();
    System::releaseSemaphore(exitSemaphore);
    return 0;
}

} // namespace Kavro
