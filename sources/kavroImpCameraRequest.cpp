// The hand-out of a camera's visibility requests, until the traversal thread exists: the
// scene store's part of each request runs, and the request is complete as soon as it is
// handed out, so the worker does not wait for a traversal that never comes.
#include "kavroImpCamera.hpp"

#include "kavroAPIWorker.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCell.hpp"
#include "kavroSceneRequest.hpp"

namespace Kavro {

bool ImpCamera::isLive(const ImpCamera* imp) {
    for (const ImpCamera* c = s_cameraList; c; c = c->m_next)
        if (c == imp)
            return true;
    return false;
}

// A pointer that names no live camera (a test that plays the traversal sends only words)
// hands out a request that whoever sent it ends.
void ImpCamera::resolveVisibility(ImpCamera* imp, APIWorkerContext& context) {
    if (!isLive(imp))
        return;
    imp->m_query->countRequest();
    prepareSceneForRequest(imp->m_cell ? impCellOf(imp->m_cell) : nullptr, imp->countRequest());
    imp->m_lastRequestCell = imp->m_cell;
    System::releaseSemaphore(context.requestDone);
}

void ImpCamera::processVisibility(QZ::Commander*) {}

} // namespace Kavro
