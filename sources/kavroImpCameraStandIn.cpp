// Stand-in body of ImpCamera until the cameras arrive: a camera that counts itself, moves
// between cells and does the scene store's part of its visibility requests. Every other
// setter is accepted and changes nothing.
#include "kavroImpCamera.hpp"

#include "kavroAPIWorker.hpp"
#include "kavroCamera.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCell.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroNewObject.hpp"
#include "kavroSceneRequest.hpp"

namespace Kavro {

namespace {

// Every live camera, most recently created first (built and torn down on host threads
// while the worker is drained).
constinit ImpCamera* g_cameraList = nullptr;

} // namespace

ImpCamera* ImpCamera::create() { return newObject<ImpCamera>("ImpCamera"); }
void ImpCamera::destroy(ImpCamera* imp) { deleteObject(imp); }

ImpCamera::ImpCamera() : m_next(g_cameraList) {
    g_cameraList = this;
    addLiveObject(kLiveCameras);
}

ImpCamera::~ImpCamera() {
    ImpCamera** link = &g_cameraList;
    while (*link != this)
        link = &(*link)->m_next;
    *link = m_next;
    removeLiveObject(kLiveCameras);
}

bool ImpCamera::isLive(const ImpCamera* imp) {
    for (const ImpCamera* c = g_cameraList; c; c = c->m_next)
        if (c == imp)
            return true;
    return false;
}

// No traversal runs yet, so the request is complete as soon as it is handed out, after
// the scene store's part of it: the worker does not wait for a traversal that never comes.
// A pointer that names no live camera (a test that plays the traversal sends only words)
// hands out a request that whoever sent it ends.
void ImpCamera::resolveVisibility(ImpCamera* imp, APIWorkerContext& context) {
    if (!isLive(imp))
        return;
    prepareSceneForRequest(imp->m_cell ? impCellOf(imp->m_cell) : nullptr, ++imp->m_requestCount);
    System::releaseSemaphore(context.requestDone);
}

void ImpCamera::processVisibility(QZ::Commander*) {}
void ImpCamera::setProperties(u32) {}
void ImpCamera::setBitmask(u32) {}

// The camera holds itself while the old cell gives up its reference on it.
void ImpCamera::setCell(QZ::Cell* cell) {
    if (m_cell == cell)
        return;
    QZ::Cell* old = m_cell;
    m_cell = cell;
    HandleAccess::applyAddReference(m_owner);
    if (old)
        impCellOf(old)->removeCamera(m_owner);
    if (cell)
        impCellOf(cell)->addCamera(m_owner);
    HandleAccess::applyRelease(m_owner);
}

void ImpCamera::setFrustum(const Frustum&) {}
void ImpCamera::setCullPlanes(const Vector4*, i32, i32) {}
void ImpCamera::setFrustumAndCullPlanes(const Frustum&, const Vector4*, i32, i32) {}
void ImpCamera::setTilingScenario(const Tile*, i32) {}
void ImpCamera::setCameraToCellMatrix(const Matrix3x4&) {}

} // namespace Kavro
