// Stand-ins for the camera side of the API commands, until it arrives: a camera
// implementation that counts itself, moves between cells and does the scene store's part
// of its visibility requests. Every other camera setter is accepted and changes nothing.
#include "kavroCommandSeams.hpp"

#include "kavroAPIWorker.hpp"
#include "kavroDatabase.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectData.hpp"
#include "kavroWrapper.hpp"

namespace Kavro {

// --- Cameras ---

class ImpCamera {
public:
    ImpCamera() { addLiveObject(kLiveCameras); }
    ~ImpCamera() { removeLiveObject(kLiveCameras); }

    QZ::Camera* m_owner = nullptr;
    QZ::Cell* m_cell = nullptr;
    u32 m_requestCount = 0;
};

ImpCamera* createImpCamera() { return newObject<ImpCamera>("ImpCamera"); }
void setImpCameraOwner(ImpCamera* imp, QZ::Camera* owner) { imp->m_owner = owner; }
void destroyImpCamera(ImpCamera* imp) { deleteObject(imp); }
// No traversal runs yet: unless a test stands in for one, the request is complete as soon
// as it is handed out, so the worker does not wait for a traversal that never comes. Such
// a test hands out cameras that are only words on the stream; otherwise a request does the
// scene store's part: the clock and the camera's request counter, the due bounds of the
// camera's cell and the update of its database.
std::atomic<bool> g_requestsCompleteAtHandOut{true};
void resolveCameraVisibility(ImpCamera* imp, APIWorkerContext&) {
    if (!g_requestsCompleteAtHandOut.load(std::memory_order_relaxed))
        return;
    g_currentTime = System::getTime();
    g_currentCameraFrame = ++imp->m_requestCount;
    if (imp->m_cell) {
        ImpCell& cell = *impCellOf(imp->m_cell);
        g_objectData.processDirtyObjects(cell);
        cell.getDatabase()->update();
    }
    System::releaseSemaphore(g_requestDoneSemaphore);
}
void processCameraVisibility(ImpCamera*, QZ::Commander*) {}
void setCameraProperties(ImpCamera*, u32) {}
void setCameraBitmask(ImpCamera*, u32) {}
// The camera holds itself while the old cell gives up its reference on it.
void setCameraCell(ImpCamera* imp, QZ::Cell* cell) {
    if (imp->m_cell == cell)
        return;
    QZ::Cell* old = imp->m_cell;
    imp->m_cell = cell;
    imp->m_owner->applyAddReference();
    if (old)
        impCellOf(old)->removeCamera(imp->m_owner);
    if (cell)
        impCellOf(cell)->addCamera(imp->m_owner);
    imp->m_owner->applyRelease();
}
void setCameraFrustum(ImpCamera*, const Frustum&) {}
void setCameraCullPlanes(ImpCamera*, const Vector4*, i32, i32) {}
void setCameraFrustumAndCullPlanes(ImpCamera*, const Frustum&, const Vector4*, i32, i32) {}
void setCameraTilingScenario(ImpCamera*, const Tile*, i32) {}
void setCameraToCellMatrix(ImpCamera*, const Matrix3x4&) {}
void updateObjectBitmaskOnCameras(i32, u32) {}

} // namespace Kavro
