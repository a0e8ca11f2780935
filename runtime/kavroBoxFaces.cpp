/*
 * Corner numbers carry the geometry here: a face is a row of four corner numbers, and each
 * number's bits select min or max per axis.
 */
#include "kavroBoxFaces.hpp"

namespace Kavro::Runtime {

namespace {
constexpr u8 kFaceCorners[6][4] = {{0, 4, 6, 2}, {0, 1, 5, 4}, {0, 2, 3, 1},
                                   {1, 3, 7, 5}, {2, 6, 7, 3}, {4, 5, 7, 6}};
}

Vector3 getBoxCorner(const Box& box, u32 corner) {
    return {(corner & 1) ? box.max.x : box.min.x, (corner & 2) ? box.max.y : box.min.y,
            (corner & 4) ? box.max.z : box.min.z};
}

void getBoxFaceCorners(const Box& box, u32 face, Vector3 out[4]) {
    // The modulo keeps the lookup inside the table; face 7 reads row 1.
    const u8* corners = kFaceCorners[face % 6];
    for (u32 k = 0; k < 4; ++k)
        out[k] = getBoxCorner(box, corners[k]);
}

// An i of 6 or more leaves the box unchanged.
void collapseBoxAxis(Box& box, u32 i) {
    if (i < 3)
        box.max[i] = box.min[i];
    else if (i < 6)
        box.min[i - 3] = box.max[i - 3];
}

} // namespace Kavro::Runtime
