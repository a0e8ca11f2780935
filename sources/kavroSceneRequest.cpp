// The scene store's part of a visibility request.
#include "kavroSceneRequest.hpp"

#include "kavroDatabase.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroObjectData.hpp"
#include "kavroSystem.hpp"

namespace Kavro {

void prepareSceneForRequest(ImpCell* cell, u32 cameraFrame) {
    g_currentTime = System::getTime();
    g_currentCameraFrame = cameraFrame;
    if (!cell || !cell->ensureDatabase())
        return;
    g_objectData.processDirtyObjects(*cell);
    cell->getDatabase()->update();
}

} // namespace Kavro
