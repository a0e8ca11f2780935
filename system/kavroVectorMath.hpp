// The small operations on the exported vector types that the library uses throughout,
// each on f32 components in the obvious order.
#pragma once

#include "kavroFloatBits.hpp"
#include "kavroVector.hpp"

#include <cmath>

namespace Kavro {

inline Vector2 operator+(const Vector2& a, const Vector2& b) { return {a.x + b.x, a.y + b.y}; }
inline Vector2 operator-(const Vector2& a, const Vector2& b) { return {a.x - b.x, a.y - b.y}; }
inline Vector2 operator-(const Vector2& a) { return {-a.x, -a.y}; }
inline Vector2 operator*(const Vector2& a, f32 s) { return {a.x * s, a.y * s}; }
// Forwards to the vector-first form, so both orders give the same result.
inline Vector2 operator*(f32 s, const Vector2& a) { return a * s; }

inline Vector3 operator+(const Vector3& a, const Vector3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vector3 operator-(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vector3 operator-(const Vector3& a) { return {-a.x, -a.y, -a.z}; }
inline Vector3 operator*(const Vector3& a, f32 s) { return {a.x * s, a.y * s, a.z * s}; }
inline Vector3 operator*(f32 s, const Vector3& a) { return a * s; }
// The sum is complete before it is assigned, so a += a is well defined.
inline Vector3& operator+=(Vector3& a, const Vector3& b) { return a = a + b; }
inline Vector3& operator-=(Vector3& a, const Vector3& b) { return a = a - b; }
inline Vector3& operator*=(Vector3& a, f32 s) { return a = a * s; }

inline Vector4 operator+(const Vector4& a, const Vector4& b) {
    return {a.x + b.x, a.y + b.y, a.z + b.z, a.w + b.w};
}
inline Vector4 operator-(const Vector4& a, const Vector4& b) {
    return {a.x - b.x, a.y - b.y, a.z - b.z, a.w - b.w};
}
inline Vector4 operator-(const Vector4& a) { return {-a.x, -a.y, -a.z, -a.w}; }
inline Vector4 operator*(const Vector4& a, f32 s) { return {a.x * s, a.y * s, a.z * s, a.w * s}; }
inline Vector4 operator*(f32 s, const Vector4& a) { return a * s; }

// Exact comparison without a tolerance: 0 equals -0, and a vector with a NaN component does not
// equal even itself.
inline bool operator==(const Vector3& a, const Vector3& b) { return a.x == b.x && a.y == b.y && a.z == b.z; }
inline bool operator==(const Vector4& a, const Vector4& b) {
    return a.x == b.x && a.y == b.y && a.z == b.z && a.w == b.w;
}

// Component-wise product.
inline Vector3 multiply(const Vector3& a, const Vector3& b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }

inline f32 dot(const Vector2& a, const Vector2& b) { return a.x * b.x + a.y * b.y; }
inline f32 dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
// Here w is an ordinary fourth component; planeDistance gives the same sum for a point whose w is
// 1.
inline f32 dot(const Vector4& a, const Vector4& b) { return a.x * b.x + a.y * b.y + a.z * b.z + a.w * b.w; }

// The order of the arguments sets the sign: (1, 0, 0) with (0, 1, 0) gives (0, 0, 1), and swapped
// gives (0, 0, -1). Parallel vectors give zero.
inline Vector3 cross(const Vector3& a, const Vector3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Enough for comparing lengths, and spares the square root.
inline f32 lengthSquared(const Vector3& a) { return dot(a, a); }
inline f32 length(const Vector3& a) { return std::sqrt(lengthSquared(a)); }

// A zero vector gives NaNs.
inline Vector3 normalize(const Vector3& a) { return a * (1.0f / std::sqrt(lengthSquared(a))); }

// Scales a to the given length; a zero vector stays zero.
inline Vector3 setLength(const Vector3& a, f32 newLength) {
    f32 squared = lengthSquared(a);
    // Keeps the division below from running on zero, which would turn the result into NaNs.
    if (squared == 0.0f)
        return a;
    // For (3, 0, 4) and a new length of 10, squared is 25 and the factor 2, giving (6, 0, 8). A
    // negative length reverses the direction.
    return a * (newLength / std::sqrt(squared));
}

// Signed distance of a point from a plane (nx, ny, nz, d): n.p + d.
inline f32 planeDistance(const Vector4& plane, const Vector3& p) {
    // A true distance only when the normal has unit length; otherwise it is scaled by that length.
    // Plane (0, 0, 1, -5) and point (1, 2, 8) give 3, positive on the side the normal points to.
    return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w;
}

// A comparison with NaN is false and keeps a's component, so the argument order matters: with
// running bounds in a, a NaN in b is passed over.
inline Vector3 componentMin(const Vector3& a, const Vector3& b) {
    return {b.x < a.x ? b.x : a.x, b.y < a.y ? b.y : a.y, b.z < a.z ? b.z : a.z};
}
// Ties and NaNs keep a's component, as in componentMin; (1, 5, 2) and (3, 4, 2) give (3, 5, 2).
inline Vector3 componentMax(const Vector3& a, const Vector3& b) {
    return {b.x > a.x ? b.x : a.x, b.y > a.y ? b.y : a.y, b.z > a.z ? b.z : a.z};
}

// True when no component is infinite or NaN.
inline bool isFinite(const Vector3& a) { return isFinite(a.x) && isFinite(a.y) && isFinite(a.z); }

// dst = a * (1 - t) + b * t per component.
inline void lerp(Vector3& dst, const Vector3& a, const Vector3& b, f32 t) {
    // Weighting both ends gives exactly a at t = 0 and b at t = 1 for finite input; t is not
    // clamped, so 2 extrapolates beyond b.
    f32 s = 1.0f - t;
    // The new vector is built in full before the assignment, so dst may be the same object as a or
    // b.
    dst = Vector3(a.x * s + b.x * t, a.y * s + b.y * t, a.z * s + b.z * t);
}

} // namespace Kavro
