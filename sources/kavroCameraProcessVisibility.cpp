// Camera::processVisibility: the camera's request goes to the host's commander, which
// steps it to its end marker.
#include "kavroImpCamera.hpp"

#include "kavroImpCommander.hpp"
#include "kavroWorkerData.hpp"

namespace Kavro {

void ImpCamera::processVisibility(QZ::Commander* commander) {
    WorkerData* shared = s_workerData;
    if (!shared)
        return;
    const CommanderHandOff handOff{shared->m_commandQueue, shared->m_queuedQueryCommands, shared->m_visibleQueue,
                                   shared->m_debugLines,   shared->m_vertexBufferStream, shared->m_wtWaiting,
                                   m_results,              &m_timingStream,              getProperties()};
    runCommanderExchange(*m_commanderInitStream, handOff, commander);
}

} // namespace Kavro
