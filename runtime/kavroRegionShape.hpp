// The simple shapes a Region intersects (box, sphere, point, plane) and the tests between
// shapes and axis-aligned boxes that the region walks, the ray caster and the floods use.
#pragma once

#include "kavroRuntimeVector.hpp"

namespace Kavro::Runtime {

enum RegionShapeType : u32 {
    SHAPE_BOX = 0,     // min x, y, z, max x, y, z
    SHAPE_SPHERE = 1,  // centre x, y, z, radius
    SHAPE_POINT = 2,   // x, y, z
    SHAPE_PLANE = 3,   // normal x, y, z, d: inside where n . p + d >= 0
};

// How two shapes relate, for merging them into one region.
enum ShapeRelation : i32 {
    SHAPES_DISJOINT = 0,  // or not combinable
    SHAPE_A_IN_B = 1,
    SHAPE_B_IN_A = 2,
    SHAPES_PARTIAL = 3,   // or not decided
};

// One shape: a type and six floats whose meaning follows it; unused words are not read.
struct RegionShape {
    u32 type = SHAPE_BOX;
    f32 v[6] = {0, 0, 0, 0, 0, 0};

    static RegionShape box(const Vector3& min, const Vector3& max);
    static RegionShape sphere(const Vector3& centre, f32 radius);
    static RegionShape point(const Vector3& p);
    static RegionShape plane(const Vector4& plane);

    Vector3 getMin() const { return Vector3(v); }  // box min, sphere centre, point, plane normal
    Vector3 getMax() const { return Vector3(v + 3); }
    Vector3 getCentre() const { return Vector3(v); }
    f32 getRadius() const { return v[3]; }
    Vector4 getPlane() const { return Vector4(v[0], v[1], v[2], v[3]); }
};
static_assert(sizeof(RegionShape) == 28);

// Touching counts as overlapping.
bool boxesOverlap(const Vector3& aMin, const Vector3& aMax, const Vector3& bMin, const Vector3& bMax);
// Whether the squared distance from the centre to the box is at most radius squared.
bool sphereTouchesBox(const Vector3& min, const Vector3& max, const Vector3& centre, f32 radius);
// Largest and smallest n . p + d over the box.
f32 planeMaxOverBox(const Vector3& min, const Vector3& max, const Vector4& plane);
f32 planeMinOverBox(const Vector3& min, const Vector3& max, const Vector4& plane);
// Whether some point of the box lies on the inner side of the plane (or on it).
bool boxReachesPlane(const Vector3& min, const Vector3& max, const Vector4& plane);
// Every plane reached; true for no planes.
bool boxReachesPlanes(const Vector3& min, const Vector3& max, const Vector4* planes, i32 count);
// Whether the shape reaches the box; a point (or an unknown type) reaches every box.
bool testShapeBox(const Vector3& min, const Vector3& max, const RegionShape& shape);
// Whether the shape can have a part inside a tree node's box: as the region walk prunes,
// a point must lie in the box, a plane must be crossed strictly, an unknown type never.
bool shapeReachesNode(const Vector3& min, const Vector3& max, const RegionShape& shape);
ShapeRelation shapeRelation(const RegionShape& a, const RegionShape& b);

} // namespace Kavro::Runtime
