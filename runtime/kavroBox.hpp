// The visibility data runtime's axis-aligned box: two corners, no spare words.
#pragma once

#include "kavroRuntimeVector.hpp"

namespace Kavro::Runtime {

// Largest coordinate magnitude the validating constructor keeps (2^118).
inline constexpr f32 kBoxCoordinateLimit = 0x1p118f;
inline constexpr f32 kBoxReplacementExtent = 1e30f;

struct Box {
    Vector3 min;
    Vector3 max;

    // A box at the origin, through the same range check as the other constructor.
    Box() : Box(Vector3(), Vector3()) {}
    // Components beyond +-2^118 or NaN are replaced: -1e30 in min, +1e30 in max, so a box
    // with a bad corner only ever grows.
    Box(const Vector3& aMin, const Vector3& aMax);

    const Vector3& getMin() const { return min; }
    const Vector3& getMax() const { return max; }
    // The 12 edges as 24 corner points: four along each axis, each from its lower end.
    void getEdges(Vector3 out[24]) const;
};

static_assert(sizeof(Box) == 24);

} // namespace Kavro::Runtime
