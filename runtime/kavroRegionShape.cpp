/*
 * Stores each shape as a type tag with six floats and decides how a shape meets an axis-aligned
 * box or another shape. testShapeBox, shapeReachesNode and shapeRelation pick a test by type tag
 * and share the box, sphere and plane helpers. They differ at the edges: a box that merely touches
 * a plane from outside passes testShapeBox, but shapeReachesNode rejects it and shapeRelation
 * calls it disjoint. No state is kept, and box corners are used as given, without sorting min and
 * max.
 */
#include "kavroRegionShape.hpp"

#include <cmath>

namespace Kavro::Runtime {

RegionShape RegionShape::box(const Vector3& min, const Vector3& max) {
    return {SHAPE_BOX, {min.x, min.y, min.z, max.x, max.y, max.z}};
}

RegionShape RegionShape::sphere(const Vector3& centre, f32 radius) {
    return {SHAPE_SPHERE, {centre.x, centre.y, centre.z, radius, 0, 0}};
}

RegionShape RegionShape::point(const Vector3& p) { return {SHAPE_POINT, {p.x, p.y, p.z, 0, 0, 0}}; }

RegionShape RegionShape::plane(const Vector4& plane) {
    return {SHAPE_PLANE, {plane.x, plane.y, plane.z, plane.w, 0, 0}};
}

bool boxesOverlap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax) {
    for (u32 k = 0; k < 3; ++k) {
        // Written as a negated "overlaps" test so that a NaN bound ends in false, not in an
        // overlap.
        if (!(bMax[k] >= aMin[k] && bMin[k] <= aMax[k]))
            return false;
    }
    return true;
}

bool sphereTouchesBox(const Vector3& min, const Vector3& max, const Vector3& centre, f32 radius) {
    f32 distanceSq = 0.0f;
    for (u32 k = 0; k < 3; ++k) {
        f32 d = 0.0f;
        if (centre[k] < min[k])
            d = min[k] - centre[k];
        else if (centre[k] > max[k])
            d = centre[k] - max[k];
        else
            continue;
        // Besides saving work, this rejects a negative radius when the centre is outside the box;
        // squaring alone would lose the sign.
        if (d > radius)
            return false;
        distanceSq += d * d;
    }
    // For a box from 0 to 1 and centre (4, 5, 0.5), the axes add 9, 16 and nothing, so radius 5
    // just touches: 25 <= 25.
    return distanceSq <= radius * radius;
}

namespace {

// The box corner that maximises (or minimises) n . p: per axis max where the normal's sign
// bit is clear, else min.
f32 planeOverCorner(const Vector3& min, const Vector3& max, const Vector4& plane, bool largest) {
    f32 sum = plane.w;
    for (u32 k = 0; k < 3; ++k) {
        // For the smallest value the choice flips. With plane (1, -2, 0, -1) and a box from 0 to
        // 1, the largest is -1 + 1 - 0 = 0 and the smallest is -1 + 0 - 2 = -3.
        const bool useMax = std::signbit(plane[k]) != largest;
        sum += plane[k] * (useMax ? max[k] : min[k]);
    }
    return sum;
}

bool pointInBox(const Vector3& min, const Vector3& max, const Vector3& p) {
    for (u32 k = 0; k < 3; ++k) {
        if (!(min[k] <= p[k] && p[k] <= max[k]))
            return false;
    }
    return true;
}

// A box against a plane: disjoint, the box inside the half-space, or cut.
ShapeRelation boxAgainstPlane(const RegionShape& box, const RegionShape& plane, ShapeRelation inside) {
    const Vector3 min = box.getMin(), max = box.getMax();
    const Vector4 p = plane.getPlane();
    // Tested first, so a box lying flat in the plane, where both extremes are 0, is disjoint and
    // not inside.
    if (planeMaxOverBox(min, max, p) <= 0.0f)
        return SHAPES_DISJOINT;
    return planeMinOverBox(min, max, p) >= 0.0f ? inside : SHAPES_PARTIAL;
}

bool isBoxOrSphere(u32 type) { return type == SHAPE_BOX || type == SHAPE_SPHERE; }
bool isSphereOrPlane(u32 type) { return type == SHAPE_SPHERE || type == SHAPE_PLANE; }

} // namespace

f32 planeMaxOverBox(const Vector3& min, const Vector3& max, const Vector4& plane) {
    return planeOverCorner(min, max, plane, true);
}

f32 planeMinOverBox(const Vector3& min, const Vector3& max, const Vector4& plane) {
    return planeOverCorner(min, max, plane, false);
}

bool boxReachesPlane(const Vector3& min, const Vector3& max, const Vector4& plane) {
    return planeMaxOverBox(min, max, plane) >= 0.0f;
}

bool boxReachesPlanes(const Vector3& min, const Vector3& max, const Vector4* planes, i32 count) {
    // Planes are tested one at a time, so a box near a corner of their common volume can pass
    // while lying outside it.
    for (i32 i = 0; i < count; ++i) {
        if (!boxReachesPlane(min, max, planes[i]))
            return false;
    }
    return true;
}

bool testShapeBox(const Vector3& min, const Vector3& max, const RegionShape& shape) {
    switch (shape.type) {
    case SHAPE_BOX:
        return boxesOverlap(min, max, shape.getMin(), shape.getMax());
    case SHAPE_SPHERE:
        return sphereTouchesBox(min, max, shape.getCentre(), shape.getRadius());
    case SHAPE_PLANE:
        return boxReachesPlane(min, max, shape.getPlane());
    default:
        return true;
    }
}

bool shapeReachesNode(const Vector3& min, const Vector3& max, const RegionShape& shape) {
    switch (shape.type) {
    case SHAPE_BOX:
    case SHAPE_SPHERE:
        return testShapeBox(min, max, shape);
    case SHAPE_POINT:
        return pointInBox(min, max, shape.getMin());
    case SHAPE_PLANE:
        // Strict, unlike boxReachesPlane: a node that only touches the plane is pruned.
        return planeMaxOverBox(min, max, shape.getPlane()) > 0.0f;
    default:
        return false;
    }
}

ShapeRelation shapeRelation(const RegionShape& a, const RegionShape& b) {
    if (a.type == SHAPE_BOX && b.type == SHAPE_BOX) {
        const Vector3 aMin = a.getMin(), aMax = a.getMax(), bMin = b.getMin(), bMax = b.getMax();
        if (!boxesOverlap(aMin, aMax, bMin, bMax))
            return SHAPES_DISJOINT;
        bool bInA = true, aInB = true;
        for (u32 k = 0; k < 3; ++k) {
            bInA = bInA && bMin[k] >= aMin[k] && bMax[k] <= aMax[k];
            // Strict, while the test above accepts shared faces. Equal boxes therefore give
            // SHAPE_B_IN_A, and A from 1 to 2 against B from 0 to 2 gives SHAPES_PARTIAL because
            // they share the face at 2.
            aInB = aInB && aMin[k] > bMin[k] && aMax[k] < bMax[k];
        }
        return bInA ? SHAPE_B_IN_A : aInB ? SHAPE_A_IN_B : SHAPES_PARTIAL;
    }
    if (isBoxOrSphere(a.type) && isBoxOrSphere(b.type) && a.type != b.type) {
        const RegionShape& box = a.type == SHAPE_BOX ? a : b;
        const RegionShape& sphere = a.type == SHAPE_BOX ? b : a;
        // Containment is not worked out for this pair: a sphere wholly inside the box is still
        // SHAPES_PARTIAL.
        return sphereTouchesBox(box.getMin(), box.getMax(), sphere.getCentre(), sphere.getRadius()) ? SHAPES_PARTIAL
                                                                                                     : SHAPES_DISJOINT;
    }
    if (a.type == SHAPE_BOX && b.type == SHAPE_PLANE)
        return boxAgainstPlane(a, b, SHAPE_A_IN_B);
    if (a.type == SHAPE_PLANE && b.type == SHAPE_BOX)
        return boxAgainstPlane(b, a, SHAPE_B_IN_A);
    if (isSphereOrPlane(a.type) && isSphereOrPlane(b.type))
        return SHAPES_PARTIAL;
    // Reached by pairs with a point or an unknown type. Here the result means "not combinable",
    // even for a point that lies inside the box.
    return SHAPES_DISJOINT;
}

} // namespace Kavro::Runtime
