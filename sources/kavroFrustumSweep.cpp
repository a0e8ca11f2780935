// Frustum planes swept along a direction.
#include "kavroFrustumSweep.hpp"

#include "kavroVectorMath.hpp"

#include <cmath>

namespace Kavro {

namespace {

// Corner indices of the six faces and, per edge, its two corners and its two faces.
constexpr i32 kFaces[6][4] = {{0, 1, 2, 3}, {7, 6, 5, 4}, {4, 5, 1, 0}, {5, 6, 2, 1}, {6, 7, 3, 2}, {7, 4, 0, 3}};
// The last two columns index kFaces, where 0 is near, 1 far, 2 top, 3 right, 4 bottom and 5 left,
// so both tables must change together.
constexpr i32 kEdges[12][4] = {{0, 1, 0, 2}, {1, 2, 0, 3}, {2, 3, 0, 4}, {3, 0, 0, 5}, {4, 5, 1, 2}, {5, 6, 1, 3},
                               {6, 7, 1, 4}, {7, 4, 1, 5}, {0, 4, 2, 5}, {1, 5, 2, 3}, {2, 6, 3, 4}, {3, 7, 4, 5}};

// The plane with this normal through p, turned so that inside holds the point.
Vector4 planeHolding(const Vector3& normal, const Vector3& p, const Vector3& inside) {
    // The fourth component makes the plane evaluate to 0 at p; negating all four components turns
    // it round without moving it.
    Vector4 plane(normal.x, normal.y, normal.z, -dot(normal, p));
    return planeDistance(plane, inside) < 0.0f ? -plane : plane;
}

} // namespace

void frustumCorners(Vector3 (&out)[kFrustumCorners], const Frustum& f, const Matrix3x4& m) {
    const f32 xs[4] = {f.left, f.right, f.right, f.left};
    const f32 ys[4] = {f.top, f.top, f.bottom, f.bottom};
    // The side extents are given at the near plane and grow with depth: near 1, far 100 and right
    // 0.5 put the far right edge at 50. A near of 0 would divide by zero, so it keeps scale 1.
    const f32 farScale = isOrthographic(f) || f.near == 0.0f ? 1.0f : f.far / f.near;
    for (i32 i = 0; i < 4; ++i) {
        out[i] = transformPoint(m, Vector3(xs[i], ys[i], f.near));
        out[i + 4] = transformPoint(m, Vector3(xs[i] * farScale, ys[i] * farScale, f.far));
    }
}

i32 buildSweptFrustumPlanes(Vector4 (&out)[kMaxSweptPlanes], const Frustum& f, const Matrix3x4& m,
                            const Vector3& direction) {
    Vector3 corners[kFrustumCorners];
    frustumCorners(corners, f, m);
    Vector3 centre;
    for (const Vector3& c : corners)
        centre += c * (1.0f / kFrustumCorners);

    // Inward face planes and which way each is turned with respect to the direction.
    Vector4 faces[6];
    f32 facing[6];
    for (i32 k = 0; k < 6; ++k) {
        const Vector3& a = corners[kFaces[k][0]];
        const Vector3 n = cross(corners[kFaces[k][1]] - a, corners[kFaces[k][2]] - a);
        faces[k] = planeHolding(n, a, centre);
        // Positive when the inward normal points along the direction, so moving that way only goes
        // deeper inside this face. The normals are not unit length; only the sign is used.
        facing[k] = faces[k].x * direction.x + faces[k].y * direction.y + faces[k].z * direction.z;
    }
    i32 count = 0;
    // A face whose inside lies ahead along the direction bounds the sweep too.
    for (i32 k = 0; k < 6; ++k)
        if (facing[k] >= 0.0f)
            out[count++] = faces[k];
    for (const auto& e : kEdges) {
        // A face parallel to the direction counts as turned away here, though the loop above kept
        // it. Sweeping an orthographic box straight ahead gives near plus four sides, then four
        // planes from the near edges that repeat the sides: 9 in all.
        if ((facing[e[2]] > 0.0f) == (facing[e[3]] > 0.0f))
            continue;
        const Vector3& a = corners[e[0]];
        const Vector3 n = cross(corners[e[1]] - a, direction);
        // An edge parallel to the direction spans no plane with it, and its zero normal would
        // bound nothing.
        if (lengthSquared(n) == 0.0f)
            continue;
        out[count++] = planeHolding(n, a, centre);
    }
    return count;
}

i32 buildBoundingPlanes(Vector4 (&out)[kBoundingPlaneCount], const Frustum& f, const Matrix3x4& m,
                        const Vector3& direction) {
    const Vector3 axisZ = normalize(direction);
    // A direction close to the y axis would make the cross product with (0, 1, 0) nearly vanish,
    // so another helper vector takes over.
    const Vector3 aux = std::fabs(axisZ.y) > 0.98f ? Vector3(1, 1, 1) : Vector3(0, 1, 0);
    const Vector3 axisX = normalize(cross(aux, axisZ));
    const Vector3 axisY = cross(axisZ, axisX);

    Vector3 corners[kFrustumCorners];
    frustumCorners(corners, f, m);
    // Starting from a real corner rather than zero keeps the origin out of the extents.
    Vector3 low(dot(axisX, corners[0]), dot(axisY, corners[0]), dot(axisZ, corners[0])), high = low;
    for (const Vector3& c : corners) {
        const Vector3 p(dot(axisX, c), dot(axisY, c), dot(axisZ, c));
        low = componentMin(low, p);
        high = componentMax(high, p);
    }
    // With x extents 2 to 6, a point at 5 gives 3 and 1, and one at 7 gives 5 and -1, so it is
    // outside. No plane stands at low.z, which leaves the box open against the direction.
    const Vector4 planes[kBoundingPlaneCount] = {
        {axisX.x, axisX.y, axisX.z, -low.x},    {-axisX.x, -axisX.y, -axisX.z, high.x},
        {axisY.x, axisY.y, axisY.z, -low.y},    {-axisY.x, -axisY.y, -axisY.z, high.y},
        {-axisZ.x, -axisZ.y, -axisZ.z, high.z},
    };
    // The divisor includes the fourth component, so signs hold but values are not distances; the
    // unit normal keeps it from being 0.
    for (i32 i = 0; i < kBoundingPlaneCount; ++i)
        out[i] = planes[i] * (1.0f / std::sqrt(dot(planes[i], planes[i])));
    return kBoundingPlaneCount;
}

} // namespace Kavro
