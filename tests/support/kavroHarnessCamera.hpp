// The camera of end-to-end tests: a perspective frustum and a pose given by an eye and a
// direction, in the host's matrix layout.
#pragma once

#include "kavro.hpp"

#include <cmath>

namespace Kavro {

// A symmetric perspective frustum: half the field of view in radians, square.
inline Frustum harnessFrustum(float halfAngle, float nearDistance, float farDistance) {
    const float side = nearDistance * std::tan(halfAngle);
    return Frustum{-side, side, side, -side, nearDistance, farDistance, 0};
}

// Camera to cell for an eye looking along forward with the world's up (y unless given):
// columns right, up, forward and the eye, right = up x forward.
inline Matrix4x4 harnessCameraToCell(Vector3 eye, Vector3 forward, QZ::LibraryDefs::MatrixFormat format,
                                     Vector3 worldUp = Vector3(0.0f, 1.0f, 0.0f)) {
    auto normalised = [](Vector3 v) {
        const float l = std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
        return Vector3(v.x / l, v.y / l, v.z / l);
    };
    const Vector3 f = normalised(forward);
    const Vector3 w = worldUp;
    const Vector3 r = normalised(Vector3(w.y * f.z - w.z * f.y, w.z * f.x - w.x * f.z, w.x * f.y - w.y * f.x));
    const Vector3 u(f.y * r.z - f.z * r.y, f.z * r.x - f.x * r.z, f.x * r.y - f.y * r.x);
    const Vector3 columns[4] = {r, u, f, eye};
    Matrix4x4 m;
    for (int c = 0; c < 4; ++c) {
        const float column[4] = {columns[c].x, columns[c].y, columns[c].z, c == 3 ? 1.0f : 0.0f};
        for (int row = 0; row < 4; ++row)
            m.m[format == QZ::LibraryDefs::ROW_MAJOR ? row * 4 + c : c * 4 + row] = column[row];
    }
    return m;
}

} // namespace Kavro
