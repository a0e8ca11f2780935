// The data all cameras share (the traversal thread, its request stream and the streams of
// the commanders): started with the first camera and ended with the last.
#pragma once

namespace Kavro {

// On the thread of Camera::create while the worker is drained; does nothing when the data
// exists already. False when it cannot be built: the camera is then not created.
bool startSharedCameraData();
// On the API worker, when the last camera has left the camera list.
void endSharedCameraData();

} // namespace Kavro
