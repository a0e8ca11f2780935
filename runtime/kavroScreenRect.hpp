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
};

} // namespace Kavro::Runtime
