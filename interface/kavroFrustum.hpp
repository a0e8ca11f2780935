// A camera's view volume as the host gives it and as the viewer record hands it back.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

// Extents of the near rectangle, the near and far distances and the projection type
// (0 perspective, 1 orthographic).
struct Frustum {
    f32 left = 0.0f;
    f32 right = 0.0f;
    f32 top = 0.0f;
    f32 bottom = 0.0f;
    f32 near = 0.0f;
    f32 far = 0.0f;
    i32 type = 0;
};

static_assert(sizeof(Frustum) == 28);

} // namespace Kavro
