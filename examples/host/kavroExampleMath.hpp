// The little vector and matrix algebra the example host needs for its own camera, its
// frustum count and its drawing. Matrices are rows with the translation in the last
// column, as the library works; the camera looks along +z with x right and y up.
#pragma once

#include <array>
#include <cmath>

namespace KavroExample {

struct Vec3 {
    float x = 0.0f, y = 0.0f, z = 0.0f;
};

inline Vec3 operator+(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
inline Vec3 operator-(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
inline Vec3 operator*(Vec3 a, float s) { return {a.x * s, a.y * s, a.z * s}; }
inline float dot(Vec3 a, Vec3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
inline Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
inline Vec3 normalize(Vec3 a) { return a * (1.0f / std::sqrt(dot(a, a))); }

// Row-major 4x4: m[row * 4 + column].
struct Mat4 {
    std::array<float, 16> m{};

    static Mat4 identity() {
        Mat4 r;
        r.m[0] = r.m[5] = r.m[10] = r.m[15] = 1.0f;
        return r;
    }
    float& at(int row, int column) { return m[size_t(row * 4 + column)]; }
    float at(int row, int column) const { return m[size_t(row * 4 + column)]; }
};

inline Mat4 operator*(const Mat4& a, const Mat4& b) {
    Mat4 r;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a.at(i, k) * b.at(k, j);
            r.at(i, j) = s;
        }
    return r;
}

struct Vec4 {
    float x, y, z, w;
};

inline Vec4 transform(const Mat4& a, Vec3 p) {
    return {a.at(0, 0) * p.x + a.at(0, 1) * p.y + a.at(0, 2) * p.z + a.at(0, 3),
            a.at(1, 0) * p.x + a.at(1, 1) * p.y + a.at(1, 2) * p.z + a.at(1, 3),
            a.at(2, 0) * p.x + a.at(2, 1) * p.y + a.at(2, 2) * p.z + a.at(2, 3),
            a.at(3, 0) * p.x + a.at(3, 1) * p.y + a.at(3, 2) * p.z + a.at(3, 3)};
}

// Camera to cell: columns right, up, forward and the position (right = up x forward).
inline Mat4 cameraToCell(Vec3 position, Vec3 forward, Vec3 upHint) {
    const Vec3 f = normalize(forward);
    const Vec3 r = normalize(cross(upHint, f));
    const Vec3 u = cross(f, r);
    Mat4 m = Mat4::identity();
    const Vec3 columns[4] = {r, u, f, position};
    for (int c = 0; c < 4; ++c) {
        m.at(0, c) = columns[c].x;
        m.at(1, c) = columns[c].y;
        m.at(2, c) = columns[c].z;
    }
    return m;
}

// The inverse of a rotation-and-translation matrix.
inline Mat4 rigidInverse(const Mat4& a) {
    Mat4 r = Mat4::identity();
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r.at(i, j) = a.at(j, i);
    for (int i = 0; i < 3; ++i)
        r.at(i, 3) = -(r.at(i, 0) * a.at(0, 3) + r.at(i, 1) * a.at(1, 3) + r.at(i, 2) * a.at(2, 3));
    return r;
}

// The library's projections: depth -1 at near and +1 at far, which is also OpenGL's
// clip space.
inline Mat4 perspective(float l, float r, float t, float b, float n, float f) {
    Mat4 m;
    m.at(0, 0) = 2 * n / (r - l);
    m.at(0, 2) = -(r + l) / (r - l);
    m.at(1, 1) = 2 * n / (t - b);
    m.at(1, 2) = -(t + b) / (t - b);
    m.at(2, 2) = (f + n) / (f - n);
    m.at(2, 3) = -2 * n * f / (f - n);
    m.at(3, 2) = 1;
    return m;
}

inline Mat4 orthographic(float l, float r, float t, float b, float n, float f) {
    Mat4 m;
    m.at(0, 0) = 2 / (r - l);
    m.at(0, 3) = -(r + l) / (r - l);
    m.at(1, 1) = 2 / (t - b);
    m.at(1, 3) = -(t + b) / (t - b);
    m.at(2, 2) = 2 / (f - n);
    m.at(2, 3) = -(f + n) / (f - n);
    m.at(3, 3) = 1;
    return m;
}

// An oriented box: the centre and the three axes scaled by the half-extents.
struct OrientedBox {
    Vec3 centre;
    Vec3 axis[3];

    // Corner i takes +axis k where bit k of i is set, -axis k where it is clear.
    Vec3 corner(int i) const {
        Vec3 p = centre;
        for (int k = 0; k < 3; ++k)
            p = p + axis[k] * ((i >> k & 1) ? 1.0f : -1.0f);
        return p;
    }
};

// True unless all eight corners lie outside one side of the clip volume.
inline bool boxInClipVolume(const OrientedBox& box, const Mat4& clipFromCell) {
    unsigned outsideAll = 0x3F;
    for (int i = 0; i < 8; ++i) {
        const Vec4 c = transform(clipFromCell, box.corner(i));
        const unsigned outside = (c.x < -c.w ? 1u : 0u) | (c.x > c.w ? 2u : 0u) | (c.y < -c.w ? 4u : 0u) |
                                 (c.y > c.w ? 8u : 0u) | (c.z < -c.w ? 16u : 0u) | (c.z > c.w ? 32u : 0u);
        outsideAll &= outside;
    }
    return outsideAll == 0;
}

} // namespace KavroExample
