// Boxes the traversal derives from an object's oriented world box.
#pragma once

#include "kavroAABB.hpp"
#include "kavroMatrix3x4.hpp"

#include <cmath>

namespace Kavro {

// The axis-aligned box around an oriented box: half-extent on axis i is the sum of the
// absolute entries of row i of the axes, the centre is column 3.
inline AABB aabbOfBox(const Matrix3x4& box) {
    AABB out;
    const Vector3 centre = box.getColumn(3);
    Vector3 half;
    for (u32 i = 0; i < 3; ++i)
        half[i] = std::fabs(box(i, 0)) + std::fabs(box(i, 1)) + std::fabs(box(i, 2));
    out.set(centre - half, centre + half);
    return out;
}

} // namespace Kavro
