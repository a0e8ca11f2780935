// The visibility data runtime's own vectors: plain floats with the few operations its
// queries use. Independent of the core's vector maths, so the runtime stands alone.
#pragma once

#include "kavroDefs.hpp"
#include "kavroVector.hpp"

#include <cmath>

namespace Kavro::Runtime {

// Single-precision scalar helpers, so every target rounds the same way.
inline f32 sqrtF32(f32 v) { return std::sqrt(v); }
inline f32 sinF32(f32 v) { return std::sin(v); }
inline f32 cosF32(f32 v) { return std::cos(v); }

// Two floats (x, y).
struct Vector2 {
    f32 x = 0.0f, y = 0.0f;
    constexpr Vector2() = default;
    constexpr Vector2(f32 ax, f32 ay) : x(ax), y(ay) {}
    f32 length() const { return sqrtF32(x * x + y * y); }
};

// Three floats (x, y, z): a point or a direction.
struct Vector3 {
    f32 x = 0.0f, y = 0.0f, z = 0.0f;
    constexpr Vector3() = default;
    constexpr Vector3(f32 ax, f32 ay, f32 az) : x(ax), y(ay), z(az) {}
    explicit constexpr Vector3(const f32* v) : x(v[0]), y(v[1]), z(v[2]) {}
    explicit constexpr Vector3(const Kavro::Vector3& v) : x(v.x), y(v.y), z(v.z) {}

    constexpr f32 operator[](u32 axis) const { return axis == 0 ? x : axis == 1 ? y : z; }
    constexpr f32& operator[](u32 axis) { return axis == 0 ? x : axis == 1 ? y : z; }
    const f32* data() const { return &x; }

    constexpr Vector3 operator+(const Vector3& o) const { return {x + o.x, y + o.y, z + o.z}; }
    constexpr Vector3 operator-(const Vector3& o) const { return {x - o.x, y - o.y, z - o.z}; }
    constexpr Vector3 operator-() const { return {-x, -y, -z}; }
    constexpr Vector3 operator*(f32 s) const { return {x * s, y * s, z * s}; }
    constexpr Vector3 operator/(f32 s) const { return *this * (1.0f / s); }
    constexpr Vector3& operator+=(const Vector3& o) { return *this = *this + o; }
    constexpr Vector3& operator-=(const Vector3& o) { return *this = *this - o; }
    constexpr bool operator==(const Vector3&) const = default;

    constexpr f32 lengthSquared() const { return x * x + y * y + z * z; }
    f32 length() const { return sqrtF32(lengthSquared()); }
    // Scales to the given length; a zero vector stays zero.
    void setLength(f32 len) {
        f32 current = length();
        if (current != 0.0f)
            *this = *this * (len / current);
    }
};

constexpr Vector3 operator*(f32 s, const Vector3& v) { return v * s; }
constexpr f32 dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
constexpr Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
constexpr Vector3 minimum(const Vector3& a, const Vector3& b) {
    return {a.x < b.x ? a.x : b.x, a.y < b.y ? a.y : b.y, a.z < b.z ? a.z : b.z};
}
constexpr Vector3 maximum(const Vector3& a, const Vector3& b) {
    return {a.x > b.x ? a.x : b.x, a.y > b.y ? a.y : b.y, a.z > b.z ? a.z : b.z};
}

// Four floats (x, y, z, w): a plane (normal, distance) or a homogeneous point.
struct alignas(16) Vector4 {
    f32 x = 0.0f, y = 0.0f, z = 0.0f, w = 0.0f;
    constexpr Vector4() = default;
    constexpr Vector4(f32 ax, f32 ay, f32 az, f32 aw) : x(ax), y(ay), z(az), w(aw) {}
    constexpr Vector4(const Vector3& v, f32 aw) : x(v.x), y(v.y), z(v.z), w(aw) {}
    explicit constexpr Vector4(const Kavro::Vector4& v) : x(v.x), y(v.y), z(v.z), w(v.w) {}

    constexpr f32 operator[](u32 i) const { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr f32& operator[](u32 i) { return i == 0 ? x : i == 1 ? y : i == 2 ? z : w; }
    constexpr void set(f32 ax, f32 ay, f32 az, f32 aw) { *this = Vector4(ax, ay, az, aw); }
    constexpr bool operator==(const Vector4&) const = default;
    constexpr Vector4 operator-() const { return {-x, -y, -z, -w}; }
    f32 length() const { return sqrtF32(x * x + y * y + z * z + w * w); }
    constexpr Vector3 xyz() const { return {x, y, z}; }
};

static_assert(sizeof(Vector2) == 8 && sizeof(Vector3) == 12 && sizeof(Vector4) == 16);

} // namespace Kavro::Runtime
