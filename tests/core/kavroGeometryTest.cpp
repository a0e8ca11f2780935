/*
 * Checks the plane, box, segment, sphere and clipping routines, mostly against values worked out
 * by hand and in two tests against random rigid motions. A plane is a Vector4 whose signed
 * distance at p is n.p + w, with the positive side kept, and bit i of a plane mask stands for
 * planes[i]. Results are compared exactly where the inputs are simple enough to leave no rounding,
 * and within a tolerance elsewhere. The rule for mere touching differs between routines, so the
 * tables pin it down for each. The tests share helpers and constants but no changing state.
 */
#include "kavroGeometry.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroPointArray.hpp"
#include "kavroPolygonClip.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using namespace Kavro;

namespace {

AABB box(Vector3 min, Vector3 max) {
    AABB b;
    b.set(min, max);
    return b;
}

// Takes the cosine and sine themselves rather than an angle, so a quarter turn is exactly (0, 1)
// and its results can be compared without a tolerance.
Matrix3x4 rotationZ(f32 c, f32 s, Vector3 t = {}) {
    Matrix3x4 m = Matrix3x4::identity();
    m(0, 0) = c;
    m(0, 1) = -s;
    m(1, 0) = s;
    m(1, 1) = c;
    m.setColumn(3, t);
    return m;
}

// Builds three perpendicular unit columns. Before normalising, a has z of at least 1, so it is
// neither zero nor parallel to the y axis and the first cross product cannot vanish. Taking c as a
// x b keeps the basis right-handed, a rotation with no mirroring.
Matrix3x4 randomRotation(std::mt19937& rng, Vector3 t) {
    std::uniform_real_distribution<f32> u(-1.0f, 1.0f);
    Vector3 a = normalize(Vector3(u(rng), u(rng), u(rng) + 2.0f));
    Vector3 b = normalize(cross(a, Vector3(0, 1, 0)));
    Vector3 c = cross(a, b);
    Matrix3x4 m;
    m.setColumn(0, a);
    m.setColumn(1, b);
    m.setColumn(2, c);
    m.setColumn(3, t);
    return m;
}

// Keeps only x >= 1e9, far beyond the boxes used here. Placed in a slot that the mask leaves out,
// it turns the result false if that slot is tested by mistake.
const Vector4 kRejectAll(1, 0, 0, -1e9f);

} // namespace

TEST(PlaneTest, TestAABBPlanesTable) {
    // The unit box [0, 1]^3: centre 0.5, half-extent 0.5.
    const AABB unit = box({0, 0, 0}, {1, 1, 1});
    // With d the centre's distance and r the half-extent projected on the normal, a box is outside
    // when d + r < 0 and straddles when d - r < 0. Here d = 0.5 - 0.5 = 0 and r = 0.5, so d - r =
    // -0.5 while d + r = 0.5.
    const Vector4 cutsX(1, 0, 0, -0.5f);           // x >= 0.5: straddled
    const Vector4 containsAll(0, 1, 0, 10);        // y >= -10: inside
    const Vector4 outside(0, 0, -1, -2);           // z <= -2: outside
    const Vector4 touchesFromOutside(-1, 0, 0, 0);  // x <= 0: d + r = 0
    const Vector4 touchesFromInside(1, 0, 0, 0);    // x >= 0: d - r = 0
    struct Case {
        const char* name;
        Vector4 planes[3];
        u32 inMask;
        bool result;
        u32 outMask;
    };
    // After a rejection outMask still holds the straddle bits found before it, without the
    // rejecting plane's own bit: "outside 2" fails on plane 2 and returns 0b001. Touching from
    // outside gives d + r = 0, which does not reject but does count as straddling.
    const Case cases[] = {
        {"straddle 0, inside 2", {cutsX, kRejectAll, containsAll}, 0b101, true, 0b001},
        {"outside 2", {cutsX, kRejectAll, outside}, 0b101, false, 0b001},
        {"plane 1 only", {containsAll, kRejectAll, containsAll}, 0b010, false, 0},
        {"touching from outside", {touchesFromOutside, kRejectAll, kRejectAll}, 0b001, true, 0b001},
        {"touching from inside", {touchesFromInside, kRejectAll, kRejectAll}, 0b001, true, 0},
        {"all inside", {containsAll, touchesFromInside, containsAll}, 0b111, true, 0},
    };
    for (const Case& c : cases) {
        // A junk start value shows that the call overwrites the mask instead of adding bits to it.
        u32 outMask = 0xDEADu;
        EXPECT_EQ(testAABBPlanes(unit, c.planes, outMask, c.inMask), c.result) << c.name;
        EXPECT_EQ(outMask, c.outMask) << c.name;
    }
}

TEST(PlaneTest, EmptyMaskReadsNoPlane) {
    u32 outMask = 7;
    // With no bits set the box counts as inside and the plane pointer is not followed, so null is
    // allowed.
    EXPECT_TRUE(testAABBPlanes(box({0, 0, 0}, {1, 1, 1}), nullptr, outMask, 0));
    EXPECT_EQ(outMask, 0u);
}

TEST(PlaneTest, OutMaskMayBeTheInMaskVariable) {
    const Vector4 planes[2] = {{1, 0, 0, -0.5f}, {0, 1, 0, 10}};
    u32 mask = 0b11;
    // One variable serves as input and output, so clearing the output before the input has been
    // read would lose planes. Plane 0 cuts the box and plane 1 contains it, which leaves 0b01.
    EXPECT_TRUE(testAABBPlanes(box({0, 0, 0}, {1, 1, 1}), planes, mask, mask));
    EXPECT_EQ(mask, 0b01u);
}

TEST(PlaneTest, AllThirtyTwoPlanesAreTested) {
    // Planes x >= -k for k = 1..32: the unit box is inside all of them; then plane 31
    // alone cuts it or rejects it.
    Vector4 planes[32];
    for (u32 k = 0; k < 32; ++k)
        planes[k] = Vector4(1, 0, 0, f32(k + 1));
    const AABB unit = box({0, 0, 0}, {1, 1, 1});
    u32 outMask = 1;
    EXPECT_TRUE(testAABBPlanes(unit, planes, outMask, 0xFFFFFFFFu));
    EXPECT_EQ(outMask, 0u);
    // Bit 31 is the top of the mask, where a signed shift or a loop ending one step early would
    // show.
    planes[31] = Vector4(1, 0, 0, -0.5f);
    EXPECT_TRUE(testAABBPlanes(unit, planes, outMask, 0xFFFFFFFFu));
    EXPECT_EQ(outMask, 0x80000000u);
    EXPECT_TRUE(testAABBPlanes(unit, planes, outMask, 0x80000000u));
    EXPECT_EQ(outMask, 0x80000000u);
    planes[31] = kRejectAll;
    EXPECT_FALSE(testAABBPlanes(unit, planes, outMask, 0xFFFFFFFFu));
    EXPECT_FALSE(testAABBPlanes(unit, planes, outMask, 0x80000000u));
}

TEST(PlaneTest, TransformPlanesTable) {
    const Vector4 unitPlanes[] = {{1, 0, 0, -2}, {0, -1, 0, 3}, {0, 0, 1, 0.5f}, {-1, 0, 0, 0}};
    const u32 count = u32(std::size(unitPlanes));
    // Identity: unchanged, bit for bit.
    Vector4 moved[std::size(unitPlanes)];
    transformPlanes(moved, unitPlanes, Matrix3x4::identity(), count);
    for (u32 i = 0; i < count; ++i)
        EXPECT_EQ(moved[i], unitPlanes[i]);
    // A pure translation t: d' = d - n.t, here in place.
    const Vector3 t(1, 2, 4);
    Matrix3x4 translate = Matrix3x4::identity();
    translate.setColumn(3, t);
    std::copy(std::begin(unitPlanes), std::end(unitPlanes), moved);
    // Source and destination are the same array, so a plane's old values must be read before they
    // are overwritten. The first plane, x >= 2, moves by t.x = 1 to x >= 3: w goes from -2 to -2 -
    // 1 = -3.
    transformPlanes(moved, moved, translate, count);
    for (u32 i = 0; i < count; ++i) {
        Vector3 n(unitPlanes[i].x, unitPlanes[i].y, unitPlanes[i].z);
        EXPECT_EQ(moved[i], Vector4(n.x, n.y, n.z, unitPlanes[i].w - dot(n, t)));
    }
}

TEST(PlaneTest, TransformPlanesKeepsSignedDistancesUnderRigidMotion) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<f32> u(-10.0f, 10.0f);
    for (u32 n = 0; n < 200; ++n) {
        Matrix3x4 m = randomRotation(rng, Vector3(u(rng), u(rng), u(rng)));
        Vector3 normal = normalize(Vector3(u(rng), u(rng), u(rng)));
        Vector4 plane(normal.x, normal.y, normal.z, u(rng));
        Vector4 moved;
        transformPlanes(&moved, &plane, m, 1);
        Vector3 p(u(rng), u(rng), u(rng));
        // Moving the plane and the point by the same rigid motion must leave their distance
        // unchanged. The tolerance is wider than for the normal's length because coordinates of up
        // to about ten, and more once moved, add larger rounding errors.
        EXPECT_NEAR(planeDistance(moved, transformPoint(m, p)), planeDistance(plane, p), 1e-4f);
        EXPECT_NEAR(lengthSquared(Vector3(moved.x, moved.y, moved.z)), 1.0f, 1e-6f);
    }
}

TEST(OrientedBox, CornerOrderAndBounds) {
    Matrix3x4 obb;
    obb.setColumn(0, Vector3(1, 0, 0));
    obb.setColumn(1, Vector3(0, 2, 0));
    obb.setColumn(2, Vector3(0, 1, 3));
    obb.setColumn(3, Vector3(10, 20, 30));
    Vector3 corners[kBoxCorners];
    // Corner i starts at the centre, column 3, and adds column k if bit k of i is set, or
    // subtracts it if not. Corner 4 is (10 - 1, 20 - 2 + 1, 30 + 3) = (9, 19, 33).
    obbCorners(corners, obb);
    EXPECT_EQ(corners[0], Vector3(9, 17, 27));
    EXPECT_EQ(corners[1], Vector3(11, 17, 27));
    EXPECT_EQ(corners[2], Vector3(9, 21, 27));
    EXPECT_EQ(corners[4], Vector3(9, 19, 33));
    EXPECT_EQ(corners[7], Vector3(11, 23, 33));

    // Placed by a quarter turn about z and a translation: the one-pass corners are the
    // corners of the product, and transformAABB bounds them.
    Matrix3x4 place = rotationZ(0, 1, Vector3(1, 1, 1));
    Vector3 placed[kBoxCorners];
    obbCornersOfProduct(placed, obb, place);
    Matrix3x4 product;
    // The first operand is applied first: the box is shaped by obb and then moved by place. The
    // check of placed[0] against transformPoint confirms this order independently of
    // multiplyAffine.
    multiplyAffine(product, obb, place);
    Vector3 expected[kBoxCorners];
    obbCorners(expected, product);
    for (u32 i = 0; i < kBoxCorners; ++i)
        EXPECT_EQ(placed[i], expected[i]) << i;
    EXPECT_EQ(placed[0], transformPoint(place, corners[0]));

    AABB b = box({-1, 2, 0}, {3, 5, 1});
    Vector3 min, max;
    // The turn and translation map (x, y, z) to (1 - y, x + 1, z + 1), so y in [2, 5] becomes x in
    // [-4, -1] and x in [-1, 3] becomes y in [0, 4].
    transformAABB(min, max, b, place);
    EXPECT_EQ(min, Vector3(-4, 0, 1));
    EXPECT_EQ(max, Vector3(-1, 4, 2));
}

TEST(OrientedBox, TransformAABBMatchesTheMovedCorners) {
    std::mt19937 rng(5);
    std::uniform_real_distribution<f32> u(-5.0f, 5.0f);
    for (u32 n = 0; n < 100; ++n) {
        Matrix3x4 m = randomRotation(rng, Vector3(u(rng), u(rng), u(rng)));
        Vector3 lo(u(rng), u(rng), u(rng));
        // u(rng) + 5 is not negative, so max never falls below min.
        AABB b = box(lo, lo + Vector3(u(rng) + 5, u(rng) + 5, u(rng) + 5));
        Vector3 corners[kBoxCorners];
        // Moves the eight corners one by one and takes their bounds as the reference. The two
        // methods may round differently, hence the tolerance below.
        for (u32 i = 0; i < kBoxCorners; ++i)
            corners[i] = transformPoint(m, Vector3(i & 1 ? b.max.x : b.min.x, i & 2 ? b.max.y : b.min.y,
                                                   i & 4 ? b.max.z : b.min.z));
        Vector3 cmin, cmax, min, max;
        pointMinMax(cmin, cmax, corners, kBoxCorners);
        transformAABB(min, max, b, m);
        for (u32 axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(min[axis], cmin[axis], 1e-5f);
            EXPECT_NEAR(max[axis], cmax[axis], 1e-5f);
        }
    }
}

// Two identity matrices stand for the cube [-1, 1]^3. Boxes that share only a face or an edge have
// no common volume and do not overlap, unlike testAABBPlanes, where touching is not a rejection.
TEST(OrientedBox, OverlapsAABBWithVolumeOnly) {
    const Matrix3x4 identity = Matrix3x4::identity();
    struct Case {
        const char* name;
        AABB box;
        bool overlaps;
    };
    const Case cases[] = {
        {"inside", box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f}), true},
        {"around", box({-3, -3, -3}, {3, 3, 3}), true},
        {"thin overlap", box({0.99f, -5, -5}, {2, 5, 5}), true},
        {"touching +x face", box({1, -1, -1}, {2, 1, 1}), false},
        {"touching -z face", box({-1, -1, -2}, {1, 1, -1}), false},
        {"touching an edge", box({1, 1, -1}, {2, 2, 1}), false},
        {"apart", box({5, 5, 5}, {6, 6, 6}), false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(testOBBOverlapsAABB(identity, identity, c.box), c.overlaps) << c.name;
}

TEST(OrientedBox, OverlapTestUsesTheOrientedBoxAxes) {
    // The unit cube turned 45 degrees about z: a diamond reaching sqrt(2) on x and y.
    const f32 h = std::sqrt(0.5f);
    // The diamond is |x| + |y| <= 1.414. The first box's nearest corner, (1.1, 1.1), sums to 2.2,
    // so it is clear of the diamond although their axis-aligned bounds overlap; only the diamond's
    // own axes separate them.
    Matrix3x4 turned = rotationZ(h, h);
    const Matrix3x4 identity = Matrix3x4::identity();
    // Inside the diamond's bounds but beyond its face.
    EXPECT_FALSE(testOBBOverlapsAABB(identity, turned, box({1.1f, 1.1f, -1}, {1.3f, 1.3f, 1})));
    // The point (1.3, 0) lies in both shapes, as 1.3 is below 1.414.
    EXPECT_TRUE(testOBBOverlapsAABB(identity, turned, box({1.3f, -0.1f, -1}, {1.5f, 0.1f, 1})));
    // Beyond the diamond's bounds on x.
    EXPECT_FALSE(testOBBOverlapsAABB(identity, turned, box({1.5f, -0.1f, -1}, {1.7f, 0.1f, 1})));
    // A model box scaled and placed by its object matrix.
    Matrix3x4 model = Matrix3x4::identity();
    model(0, 0) = 2.0f;
    Matrix3x4 place = Matrix3x4::identity();
    place.setColumn(3, Vector3(10, 0, 0));
    // The scale stretches the cube to [-2, 2] on x and the placement moves it to [8, 12]. A box
    // from 11.5 shares volume with it, while one from 12 merely touches.
    EXPECT_TRUE(testOBBOverlapsAABB(model, place, box({11.5f, -0.5f, -0.5f}, {13, 0.5f, 0.5f})));
    EXPECT_FALSE(testOBBOverlapsAABB(model, place, box({12, -0.5f, -0.5f}, {13, 0.5f, 0.5f})));
}

TEST(BoxQueries, OrientedBoxCulledByPlanes) {
    const Matrix3x4 identity = Matrix3x4::identity();
    // Over the cube [-1, 1]^3 the distances run from 4 to 6 for plane 0, from -2 to 0 for plane 1
    // and from -4 to -2 for plane 2. A box is culled when one selected plane has no corner at a
    // positive distance, so plane 2 alone decides mask 0b101 and an empty mask culls nothing.
    const Vector4 planes[3] = {{1, 0, 0, 5}, {-1, 0, 0, -1}, {0, 1, 0, -3}};
    EXPECT_FALSE(isOBBCulledByPlanes(identity, identity, planes, 0b001));
    EXPECT_TRUE(isOBBCulledByPlanes(identity, identity, planes, 0b010));  // x <= 1: corners on it count
    EXPECT_TRUE(isOBBCulledByPlanes(identity, identity, planes, 0b101));
    EXPECT_FALSE(isOBBCulledByPlanes(identity, identity, planes, 0));
}

TEST(BoxQueries, DistanceRangeAndPlaneFromPoints) {
    const Vector4 planes[2] = {{0, 0, 1, -1}, {1, 1, 0, 0}};
    Vector2 range[2];
    // Each range holds the least distance over the box in x and the greatest in y. For the plane x
    // + y over [0, 2] by [0, 3] that is 0 to 5, at opposite corners.
    planeDistanceRange(range, box({0, 0, 0}, {2, 3, 4}), planes, 2);
    EXPECT_EQ(range[0].x, -1.0f);
    EXPECT_EQ(range[0].y, 3.0f);
    EXPECT_EQ(range[1].x, 0.0f);
    EXPECT_EQ(range[1].y, 5.0f);
    // The normal follows (b - a) x (c - a), here (1, 0, 0) x (0, 1, 0) = (0, 0, 1), so swapping
    // two points flips the plane. Then w = -n.a = -2.
    EXPECT_EQ(planeFromPoints(Vector3(0, 0, 2), Vector3(1, 0, 2), Vector3(0, 1, 2)), Vector4(0, 0, 1, -2));
}

TEST(BoxQueries, OutcodeSegmentAndSphere) {
    const AABB b = box({0, 0, 0}, {1, 1, 1});
    struct OutcodeCase {
        Vector3 p;
        u32 code;
    };
    // A point on a face or corner of the box counts as inside and gets code 0; otherwise the bits
    // of the sides it lies beyond are combined.
    const OutcodeCase outcodes[] = {{{0.5f, 0.5f, 0.5f}, 0},
                                    {{1, 0, 1}, 0},
                                    {{2, 0.5f, 0.5f}, kOutsideMaxX},
                                    {{-1, 2, -3}, kOutsideMinX | kOutsideMaxY | kOutsideMinZ},
                                    {{0.5f, -1, 5}, kOutsideMinY | kOutsideMaxZ}};
    for (const OutcodeCase& c : outcodes)
        EXPECT_EQ(outcode(c.p, b), c.code);

    struct SegmentCase {
        Vector3 a, b;
        bool hits;
        Vector3 hit;
    };
    // An endpoint inside the box is itself the hit, even when it is the far end, as in the third
    // row; otherwise the hit is the entry point. In the sixth row the segment reaches x = 0 at z =
    // 2, off the face, and then z = 1 at x = 1, which is accepted on the edge.
    const SegmentCase segments[] = {
        {{2, 0, 0}, {3, 1, 1}, false, {}},                 // both beyond max x
        {{0.5f, 0.5f, 0.5f}, {5, 5, 5}, true, {0.5f, 0.5f, 0.5f}},
        {{5, 5, 5}, {0.25f, 0.5f, 0.5f}, true, {0.25f, 0.5f, 0.5f}},
        {{-1, 0.5f, 0.5f}, {3, 0.5f, 0.5f}, true, {0, 0.5f, 0.5f}},
        {{0.5f, 3, 0.5f}, {0.5f, -3, 0.5f}, true, {0.5f, 1, 0.5f}},
        {{-1, 0.5f, 3}, {3, 0.5f, -1}, true, {1, 0.5f, 1}},  // x face misses, z face hits
        {{-1, 1.5f, 0.5f}, {1.5f, -1, 0.5f}, true, {0, 0.5f, 0.5f}},
        {{-1, 3.5f, 0.5f}, {3.5f, -1, 0.5f}, false, {}},     // passes the corner outside
    };
    for (const SegmentCase& c : segments) {
        Vector3 hit(-9, -9, -9);
        EXPECT_EQ(testSegmentAABB(hit, c.a, c.b, b), c.hits);
        // On a miss the content of hit is not checked, so callers should not rely on it.
        if (c.hits) {
            EXPECT_NEAR(hit.x, c.hit.x, 1e-6f);
            EXPECT_NEAR(hit.y, c.hit.y, 1e-6f);
            EXPECT_NEAR(hit.z, c.hit.z, 1e-6f);
        }
    }

    EXPECT_TRUE(testSphereAABB(Vector4(0.5f, 0.5f, 0.5f, 0.1f), b));
    EXPECT_TRUE(testSphereAABB(Vector4(3, 0.5f, 0.5f, 2), b));  // touching
    EXPECT_FALSE(testSphereAABB(Vector4(3, 0.5f, 0.5f, 1.99f), b));
    // The nearest box point is (1, 1, 1), at distance sqrt(3) = 1.732. Radius 1.7 misses although
    // the gap on each axis is only 1, so the axes must be combined and not tested singly.
    EXPECT_FALSE(testSphereAABB(Vector4(2, 2, 2, 1.7f), b));
    EXPECT_TRUE(testSphereAABB(Vector4(2, 2, 2, 1.74f), b));
}

TEST(PolygonClip, ConvexPolygonAgainstAPlane) {
    const Vector3 square[4] = {{0, 0, 0}, {1, 0, 0}, {1, 1, 0}, {0, 1, 0}};
    // Cutting a convex polygon with one plane adds at most one vertex, so four corners need room
    // for five.
    Vector3 out[5];
    EXPECT_EQ(clipPolygon(out, square, 4, Vector4(1, 0, 0, 1)), 4u);  // all kept
    EXPECT_EQ(clipPolygon(out, square, 4, Vector4(-1, 0, 0, -2)), 0u);
    EXPECT_EQ(clipPolygon(out, square, 4, Vector4(-1, 0, 0, 0)), 0u);  // only touches x = 0
    // ASSERT stops the test on a wrong count, before vertices that may not have been written are
    // read. The kept vertices stay in order, with the cut points (0.5, 0) and (0.5, 1) in place of
    // the two removed.
    ASSERT_EQ(clipPolygon(out, square, 4, Vector4(-1, 0, 0, 0.5f)), 4u);  // x <= 0.5
    EXPECT_EQ(out[0], Vector3(0, 0, 0));
    EXPECT_EQ(out[1], Vector3(0.5f, 0, 0));
    EXPECT_EQ(out[2], Vector3(0.5f, 1, 0));
    EXPECT_EQ(out[3], Vector3(0, 1, 0));
    // Keeps x + y <= 1.5. Only (1, 1) is outside, at distance -0.5, and its neighbours are at
    // +0.5, so both edges are cut at their midpoints and one vertex becomes two.
    ASSERT_EQ(clipPolygon(out, square, 4, Vector4(-1, -1, 0, 1.5f)), 5u);  // cuts a corner
    EXPECT_EQ(out[2], Vector3(1, 0.5f, 0));
    EXPECT_EQ(out[3], Vector3(0.5f, 1, 0));
}

TEST(PolygonClip, HomogeneousPolygonAgainstTheNearPlane) {
    const Vector4 triangle[3] = {{0, 0, -3, 1}, {0, 0, 1, 1}, {1, 0, 1, 1}};
    Vector4 out[4];
    // The kept side is z + w >= 0. The first vertex has -3 + 1 = -2 and the others 2, so its two
    // edges are cut halfway. The output starts with the cut on the closing edge, from the last
    // vertex to the first.
    ASSERT_EQ(clipPolygonNear(out, triangle, 3), 4u);
    EXPECT_EQ(out[0], Vector4(0.5f, 0, -1, 1));
    EXPECT_EQ(out[1], Vector4(0, 0, -1, 1));
    EXPECT_EQ(out[2], Vector4(0, 0, 1, 1));
    EXPECT_EQ(out[3], Vector4(1, 0, 1, 1));
    // The third vertex lies exactly on the plane, with z + w = 0; a polygon that only touches it
    // is dropped.
    const Vector4 behind[3] = {{0, 0, -2, 1}, {1, 0, -2, 1}, {0, 1, -1, 1}};
    EXPECT_EQ(clipPolygonNear(out, behind, 3), 0u);
}

TEST(OrientedBox, ProjectedCubeCorners) {
    Matrix4x4 m;
    setIdentity(m);
    m.m[15] = 2.0f;  // w = 2 everywhere: corners at +-0.5
    Vector3 out[kBoxCorners];
    projectCubeCorners(out, m);
    EXPECT_EQ(out[0], Vector3(-0.5f, -0.5f, -0.5f));
    EXPECT_EQ(out[7], Vector3(0.5f, 0.5f, 0.5f));
    // w = z + 2: corners with z = -1 have w 1, z = +1 have w 3.
    m.m[14] = 1.0f;
    // Corner 0 is divided by 1 and corner 7 by 3, giving -1 and 1/3, so the divisor must be worked
    // out per corner.
    EXPECT_TRUE(projectCubeCornersInFront(out, m));
    EXPECT_NEAR(out[0].x, -1.0f, 1e-6f);
    EXPECT_NEAR(out[7].x, 1.0f / 3.0f, 1e-6f);
    EXPECT_NEAR(out[7].z, 1.0f / 3.0f, 1e-6f);
    m.m[15] = 1.0f;  // w = z + 1: zero at z = -1
    Vector3 untouched[kBoxCorners];
    // A w of zero already counts as not in front, since the division would have no finite result;
    // the four corners at z = -1 are enough to make the call return false.
    EXPECT_FALSE(projectCubeCornersInFront(untouched, m));
}
