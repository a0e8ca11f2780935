// The global frame time stamp: one count for the visibility requests of every camera,
// 1 when the library is loaded (initialised data, nothing to build or undo).
#pragma once

#include "kavroDefs.hpp"
#include "kavroTimeStamp.hpp"

namespace Kavro {

class FrameTimeStamp : public TimeStamp<u32, 0xFFFFFFFFu> {};

extern FrameTimeStamp g_frameTimeStamp;
// The stamp of the latest visibility request.
extern u32 g_currentFrame;

} // namespace Kavro
