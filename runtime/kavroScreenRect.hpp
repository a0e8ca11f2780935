// An inclusive pixel rectangle on the portal culler's 128 x 128 coverage grid.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

struct ScreenRect {
    i32 x0 = 0;
    i32 y0 = 0;
    i32 x1 = -1;
    i32 y1 = -1;

    bool isEmpty() const { return x1 < x0 || y1 < y0; }
    // From the {x0, y0, x1, y1} array the projections write.
    static ScreenRect fromArray(const i32 r[4]) { return {r[0], r[1], r[2], r[3]}; }
};

} // namespace Kavro::Runtime
