// Axis-aligned box of the scene store and the runtime: min and max, each followed by a
// spare word that a record embedding the box uses for its own data.
#pragma once

#include "kavroVectorMath.hpp"

#include <cfloat>

namespace Kavro {

struct AABB {
    Vector3 min;
    u32 minSpare = 0;
    Vector3 max;
    u32 maxSpare = 0;

    void setZero() { min = max = Vector3(); }
    void set(const Vector3& lo, const Vector3& hi) {
        min = lo;
        max = hi;
    }

    Vector3 centre() const { return (min + max) * 0.5f; }
    Vector3 halfExtent() const { return max - centre(); }
    Vector3 size() const { return max - min; }
    f32 extent(u32 axis) const { return max[axis] - min[axis]; }
    f32 volume() const {
        Vector3 s = size();
        return s.x * s.y * s.z;
    }
    f32 diagonalSquared() const { return lengthSquared(size()); }

    void grow(const Vector3& p) {
        min = componentMin(min, p);
        max = componentMax(max, p);
    }
    void grow(const AABB& box) {
        min = componentMin(min, box.min);
        max = componentMax(max, box.max);
    }
    // Clips this box to other; the result is invalid when they do not meet.
    void intersect(const AABB& other) {
        min = componentMax(min, other.min);
        max = componentMin(max, other.max);
    }
    bool contains(const AABB& other) const {
        return min.x <= other.min.x && min.y <= other.min.y && min.z <= other.min.z && other.max.x <= max.x &&
               other.max.y <= max.y && other.max.z <= max.z;
    }
    bool isValid() const { return max.x >= min.x && max.y >= min.y && max.z >= min.z; }

    // Gives every axis whose extent is zero the next float above as its max, so the box
    // has a volume; an axis whose min is FLT_MAX or more is left alone.
    void makeNonDegenerate() {
        for (u32 axis = 0; axis < 3; ++axis)
            if (max[axis] == min[axis] && min[axis] < FLT_MAX)
                max[axis] = nextFloatAbove(max[axis]);
    }
};

static_assert(sizeof(AABB) == 32);

} // namespace Kavro
