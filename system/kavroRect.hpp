// A 2D rectangle in the order x0, x1, y0, y1, as the camera keeps its viewport.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

struct Rect {
    f32 x0 = 0.0f;
    f32 x1 = 0.0f;
    f32 y0 = 0.0f;
    f32 y1 = 0.0f;

    f32 width() const { return x1 - x0; }
    f32 height() const { return y1 - y0; }

    // Clips this rectangle to other; false when nothing is left.
    bool intersect(const Rect& other) {
        x0 = other.x0 > x0 ? other.x0 : x0;
        x1 = other.x1 < x1 ? other.x1 : x1;
        y0 = other.y0 > y0 ? other.y0 : y0;
        y1 = other.y1 < y1 ? other.y1 : y1;
        return x0 < x1 && y0 < y1;
    }
};

} // namespace Kavro
