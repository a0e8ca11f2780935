// The data all cameras share: the block with the traversal thread's streams, started by
// the first camera and ended by the last.
#include "kavroSharedCameraData.hpp"

#include "kavroImpCamera.hpp"
#include "kavroWorkerData.hpp"

namespace Kavro {

constinit WorkerData* ImpCamera::s_workerData = nullptr;

bool startSharedCameraData() {
    if (!ImpCamera::s_workerData)
        ImpCamera::s_workerData = startWorkerData();
    return ImpCamera::s_workerData != nullptr;
}

void endSharedCameraData() {
    endWorkerData(ImpCamera::s_workerData);
    ImpCamera::s_workerData = nullptr;
    ImpCamera::releasePrecompQueryData();
}

} // namespace Kavro
