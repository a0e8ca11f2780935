// The scene store's part of a visibility request, run by the API worker as it hands the
// request out, before the request is packed.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

class ImpCell;

// Sets the clock of due times and motion (g_currentTime) and the camera frame stamp of
// node ages (g_currentCameraFrame); then, for a camera in a cell, recomputes the cell's
// due object bounds and updates its database. cell may be null.
void prepareSceneForRequest(ImpCell* cell, u32 cameraFrame);

} // namespace Kavro
