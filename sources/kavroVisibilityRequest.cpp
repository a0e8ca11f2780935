// One camera's visibility request, from the API worker's command 1 to the words of the
// request stream that the traversal thread reads.
#include "kavroCullPlaneSet.hpp"
#include "kavroDatabase.hpp"
#include "kavroFloatBits.hpp"
#include "kavroFrameTimeStamp.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCamera.hpp"
#include "kavroImpCell.hpp"
#include "kavroLibrarySettings.hpp"
#include "kavroObjectData.hpp"
#include "kavroRequestLayout.hpp"
#include "kavroSceneRequest.hpp"
#include "kavroTraversalFlag.hpp"
#include "kavroWorkerData.hpp"

namespace Kavro {

// Turns one visibility request of a camera into a run of words for the traversal thread. process
// stamps the global frame and counts the request, then sendRequest prepares the scene and either
// ends the request at once or passes it to packRequest, which writes, flushes and detaches.
// Counting comes first because both later steps read the camera's request counter. Each path that
// starts here either releases requestDone itself or sends it along for the traversal to release.
constinit u32 g_currentFrame = 0;

using namespace RequestLayout;

void VisibilityQuery::process(ImpCamera& camera, System::Semaphore requestDone, u32 timingLow, u32 timingHigh) {
    g_currentFrame = g_frameTimeStamp.increment();
    camera.query().countRequest();
    camera.countRequest();
    sendRequest(camera, requestDone, timingLow, timingHigh);
}

void VisibilityQuery::sendRequest(ImpCamera& camera, System::Semaphore requestDone, u32 timingLow,
                                  u32 timingHigh) {
    QZ::Cell* publicCell = camera.getCell();
    // Runs before anything is packed, because packRequest reads the database's root and unbounded
    // node indices and writes its node sets afterwards. A camera in no cell passes null.
    prepareSceneForRequest(publicCell ? impCellOf(publicCell) : nullptr, camera.getRequestCounter());
    WorkerData* shared = ImpCamera::s_workerData;
    if (!shared) {
        // No traversal thread to hand it to (a camera always starts one): nobody will
        // answer, so the request ends here.
        System::releaseSemaphore(requestDone);
        return;
    }
    packRequest(camera, *shared, requestDone, timingLow, timingHigh);
}

void VisibilityQuery::packRequest(ImpCamera& camera, WorkerData& shared, System::Semaphore requestDone,
                                  u32 timingLow, u32 timingHigh) {
    QZ::Cell* publicCell = camera.getCell();
    ImpCell* cell = publicCell ? impCellOf(publicCell) : nullptr;
    // The same counter value that sendRequest gave to the scene preparation, so the request names
    // the frame the scene was prepared for.
    const u32 frame = camera.getRequestCounter();
    // A camera in no cell sends no nodes: the traversal frames an empty result.
    const i32 root = cell ? cell->getDatabase()->getRootNodeIndex() : kNoNode;
    const i32 unbounded = cell ? cell->getDatabase()->getUnboundedNodeIndex() : kNoNode;
    const Matrix3x4& toCell = camera.cameraToCell();
    const u32 planeMask = camera.planes().mask();

    DataStreamWriter writer;
    writer.attach(&shared.m_requestStream);
    Writer out(writer);
    out.word(kAnnounce, kRequestAnnounceWord);
    const u32 timing[2] = {timingLow, timingHigh};
    out.block(kTiming, timing);
    const void* handles[kSharedHandleCount] = {shared.m_commandQueue, shared.m_queuedQueryCommands,
                                               shared.m_visibleQueue, shared.m_debugLines,
                                               shared.m_vertexBufferStream, shared.m_wtWaiting};
    out.pointers(kSharedHandles, handles);
    // These go out as addresses, not contents, so what they point to must stay alive until the
    // traversal has finished with the request.
    out.pointer(kQueryDataStream, camera.queryDataStream());
    out.pointer(kQueryDataStream2, camera.queryDataStream2());
    out.pointer(kReplyStream, &shared.m_replyStream);
    out.pointer(kResults, camera.results());
    out.word(kFlags, traversalFlagsFor(camera.getProperties()));
    out.word(kBitmask, camera.getBitmask());
    out.pointer(kRequestDone, requestDone);
    out.word(kRootNode, u32(root));
    out.word(kUnboundedNode, u32(unbounded));
    out.word(kPlaneMask, planeMask);
    ViewerData viewer;
    camera.getViewer(viewer);
    DataStreamWriter& viewerWords = out.raw(kViewer);
    viewerWords.write(&viewer, kViewerDataWords);
    // One zero word follows the viewer data, so the raw section is kViewerDataWords + 1 words
    // long.
    viewerWords.write(0);
    out.block(kCullVolume, &camera.cullVolume());
    // Cameras with a precomputed mode are not told apart here: the traversal chooses.
    PrecompQueryData* precomp = nullptr;
    // The cell test comes first because a camera in no cell has no wrapper to ask; without a tome
    // the pointer stays null.
    if (cell && cell->getPrecompWrapper().hasTome())
        precomp = ImpCamera::queryPrecomp(cell->getPrecompWrapper());
    out.pointer(kPrecompQueryData, precomp);
    out.word(kBudget, u32(g_maxBudgetQueries.load(std::memory_order_relaxed)));
    out.word(kConstantOne, 1);
    out.word(kCameraFrame, frame);
    out.word(kLibraryFlags, g_libraryFlags.load(std::memory_order_relaxed));
    // Must precede the next line, which sends the tile set with its split planes already
    // transformed by this request's camera matrix.
    camera.tileSet().transformSplitPlanes(toCell);
    out.block(kTiles, &camera.tileSet());
    // Compares with the cell of the previous request: A then A gives 0, A then B gives 1, and
    // leaving A for no cell also gives 1.
    out.word(kCellChanged, publicCell != camera.getLastRequestCell() ? 1 : 0);
    const Vector3 position = toCell.getColumn(3);
    out.block(kPosition, &position);
    out.block(kViewport, camera.viewport());
    out.word(kOrthographic, camera.isOrthographic() ? 1 : 0);
    out.word(kViewPlaneMask, planeMask);
    Vector4 planes[kCullPlaneCapacity];
    camera.planes().writeCellSpace(planes, toCell);
    out.block(kPlaneSet, planes);
    out.word(kDepthOffset, floatBits(camera.getDepthOffset()));
    // The sets follow one another through the raw writer, so the order of these four calls is part
    // of the request's layout.
    DataStreamWriter& sets = out.raw(kDescriptors);
    Database::writeNodeSets(sets);
    g_objectData.writeTraversalSets(sets);
    camera.history().writeObjectSet(sets);
    camera.history().writeNodeSet(sets);
    writer.flush();
    writer.detach();
    // Stored only after the cell-changed word was written; done earlier, that word would always be
    // 0.
    camera.setLastRequestCell(publicCell);
}

} // namespace Kavro
