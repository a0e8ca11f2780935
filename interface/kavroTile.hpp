// One screen tile of a camera's tiling, in pixels.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

// Left and top edges, then right and bottom, as Camera::setTilingScenario takes them.
struct Tile {
    i32 left = 0;
    i32 top = 0;
    i32 right = 0;
    i32 bottom = 0;
};

} // namespace Kavro
