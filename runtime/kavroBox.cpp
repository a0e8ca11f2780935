// Box construction and edges.
#include "kavroBox.hpp"

namespace Kavro::Runtime {

// Both comparisons are false for NaN, so it counts as out of range.
static bool inBoxRange(f32 v) { return v >= -kBoxCoordinateLimit && v <= kBoxCoordinateLimit; }

Box::Box(const Vector3& aMin, const Vector3& aMax) {
    for (u32 k = 0; k < 3; ++k) {
        // Each component is judged alone: a NaN in aMin.y changes only min.y.
        min[k] = inBoxRange(aMin[k]) ? aMin[k] : -kBoxReplacementExtent;
        max[k] = inBoxRange(aMax[k]) ? aMax[k] : kBoxReplacementExtent;
    }
}

void Box::getEdges(Vector3 out[24]) const {
    u32 n = 0;
    for (u32 axis = 0; axis < 3; ++axis) {
        // The two other axes, in cyclic order, pick the corner the edge runs from. For axis 0,
        // corner 1 gives the edge at max y and min z, stored in out[2] and out[3].
        u32 s = (axis + 1) % 3, t = (axis + 2) % 3;
        for (u32 corner = 0; corner < 4; ++corner) {
            Vector3 a;
            a[s] = (corner & 1) ? max[s] : min[s];
            a[t] = (corner & 2) ? max[t] : min[t];
            Vector3 b = a;
            a[axis] = min[axis];
            b[axis] = max[axis];
            out[n++] = a;
            out[n++] = b;
        }
    }
}

} // namespace Kavro::Runtime
