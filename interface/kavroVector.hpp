// The vector types of the exported interface, shared by every part of the library:
// points, directions, planes (normal and distance), spheres and triangle indices.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

// Two floats: a 2D point, such as a debug line's end on screen.
struct Vector2 {
    f32 x = 0.0f;
    f32 y = 0.0f;

    constexpr Vector2() = default;
    constexpr Vector2(f32 ax, f32 ay) : x(ax), y(ay) {}
};

// Three floats: a point or a direction.
struct Vector3 {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;

    constexpr Vector3() = default;
    constexpr Vector3(f32 ax, f32 ay, f32 az) : x(ax), y(ay), z(az) {}

    constexpr f32 operator[](u32 axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    constexpr f32& operator[](u32 axis) { return axis == 0 ? x : axis == 1 ? y : z; }
};

// Four floats: a plane (nx, ny, nz, d), holding p inside when n.p + d >= 0, or a
// sphere (centre, radius), or a colour.
struct Vector4 {
    f32 x = 0.0f;
    f32 y = 0.0f;
    f32 z = 0.0f;
    f32 w = 0.0f;

    constexpr Vector4() = default;
    constexpr Vector4(f32 ax, f32 ay, f32 az, f32 aw) : x(ax), y(ay), z(az), w(aw) {}
};

// Three integers: the vertex indices of a triangle.
struct Vector3i {
    i32 x = 0;
    i32 y = 0;
    i32 z = 0;

    constexpr Vector3i() = default;
    constexpr Vector3i(i32 ax, i32 ay, i32 az) : x(ax), y(ay), z(az) {}
};

static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(Vector4) == 16 && sizeof(Vector3i) == 12);

} // namespace Kavro
