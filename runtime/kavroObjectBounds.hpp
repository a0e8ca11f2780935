// One object's box from the Tome's object bounds (two 16-byte vectors per object, minimum
// then maximum, each with its fourth float as stored: the frustum test's homogeneous w).
#pragma once

#include "kavroTomeWords.hpp"
#include "kavroRuntimeVector.hpp"

namespace Kavro::Runtime {

struct ObjectBounds {
    Vector4 min;
    Vector4 max;

    static ObjectBounds read(const ArrayView& bounds, u32 object) {
        return {corner(bounds, 2 * object), corner(bounds, 2 * object + 1)};
    }

private:
    static Vector4 corner(const ArrayView& bounds, u32 entry) {
        return Vector4(bounds.floatAt(entry, 0), bounds.floatAt(entry, 1), bounds.floatAt(entry, 2),
                       bounds.floatAt(entry, 3));
    }
};

} // namespace Kavro::Runtime
