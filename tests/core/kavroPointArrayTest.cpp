/*
 * Checks the functions that run over arrays of points: bounds, transforms, projection, viewport
 * mapping and conversion to integers. Most tests pass a few points and compare the result exactly
 * with values worked out by hand. The two min/max variants are also compared with each other on
 * random data, because either must be able to replace the other without changing a bit.
 */
#include "kavroPointArray.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Kavro;

namespace {

using MinMax = void (*)(Vector3&, Vector3&, const Vector3*, u32);

// Comparing memory tells 0 from -0 and lets a NaN equal an identical NaN, both of which == would
// treat the other way.
bool sameBits(const Vector3& a, const Vector3& b) { return std::memcmp(&a, &b, sizeof(Vector3)) == 0; }

} // namespace

TEST(PointArray, MinMaxOfOnePointAndOfBoxCorners) {
    const Vector3 corners[8] = {{-1, -2, -3}, {4, -2, -3}, {-1, 5, -3}, {4, 5, -3},
                                {-1, -2, 6},  {4, -2, 6},  {-1, 5, 6},  {4, 5, 6}};
    for (MinMax f : {MinMax(pointMinMaxCmov), MinMax(pointMinMaxBranch), MinMax(pointMinMax)}) {
        Vector3 min, max;
        // One point is its own minimum and maximum. The coordinates 4, -2 and 6 have mixed signs,
        // so bounds that started from zero would be caught.
        f(min, max, &corners[5], 1);
        EXPECT_EQ(min, corners[5]);
        EXPECT_EQ(max, corners[5]);
        f(min, max, corners, 8);
        EXPECT_EQ(min, Vector3(-1, -2, -3));
        EXPECT_EQ(max, Vector3(4, 5, 6));
    }
}

TEST(PointArray, BothMinMaxVariantsAgreeBitForBit) {
    // Random arrays with zeros of both signs, infinities and NaNs mixed in.
    const f32 specials[] = {0.0f, -0.0f, std::numeric_limits<f32>::infinity(), -FLT_MAX,
                            std::numeric_limits<f32>::quiet_NaN()};
    std::mt19937 rng(42);
    std::uniform_real_distribution<f32> value(-100.0f, 100.0f);
    std::vector<Vector3> points;
    for (u32 n = 0; n < 2000; ++n) {
        // Gives 1 to 40 points, so an empty array is not tried.
        u32 count = 1 + rng() % 40;
        points.resize(count);
        for (Vector3& p : points)
            for (u32 axis = 0; axis < 3; ++axis)
                p[axis] = rng() % 8 == 0 ? specials[rng() % std::size(specials)] : value(rng);
        Vector3 minA, maxA, minB, maxB;
        // With NaNs and zeros of both signs the result depends on which operand a comparison
        // keeps, so both variants have to compare in the same order and resolve ties alike.
        pointMinMaxCmov(minA, maxA, points.data(), count);
        pointMinMaxBranch(minB, maxB, points.data(), count);
        ASSERT_TRUE(sameBits(minA, minB)) << n;
        ASSERT_TRUE(sameBits(maxA, maxB)) << n;
    }
}

TEST(PointArray, ViewportAndProjectionKernels) {
    const ViewportMapping v{2.0f, -3.0f, 10.0f, 20.0f};
    Vector2 flat[2] = {{1, 1}, {-1, 0.5f}};
    // The mapping multiplies by the first pair and adds the second, here in place: x = 1 * 2 + 10
    // = 12 and y = 0.5 * -3 + 20 = 18.5.
    mapViewport(flat, flat, 2, v);
    EXPECT_EQ(flat[0].x, 12.0f);
    EXPECT_EQ(flat[1].y, 18.5f);
    Vector3 deep[1] = {{1, 1, -1}};
    // Depth is mapped from -1..1 to 0..1 whatever the viewport, so -1 becomes 0.
    mapViewport(deep, deep, 1, v);
    EXPECT_EQ(deep[0], Vector3(12, 17, 0));
    const Vector4 homogeneous[1] = {{2, 4, 0, 2}};
    Vector2 projected[1];
    // The 0.5 scales the divided point before the viewport is applied: x = 2 / 2 * 0.5 = 0.5, then
    // 0.5 * 2 + 10 = 11.
    projectHomogeneous(projected, homogeneous, 1, 0.5f, v);
    EXPECT_EQ(projected[0].x, 11.0f);
    EXPECT_EQ(projected[0].y, 17.0f);

    Matrix4x4 m;
    setIdentity(m);
    m.m[3] = 1.0f;   // x + 1
    m.m[14] = 1.0f;  // w = z + 1
    const Vector3 points[2] = {{1, 2, 1}, {0, 0, 3}};
    Vector4 moved[2];
    transformPoints(moved, points, 2, m);
    EXPECT_EQ(moved[0], Vector4(2, 2, 1, 2));
    Vector3 divided[2];
    // A null mapping stops after the division by w: (2, 2, 1) / 2 = (1, 1, 0.5).
    transformPointsDivided(divided, points, 2, m, nullptr);
    EXPECT_EQ(divided[0], Vector3(1, 1, 0.5f));
    // For the second point w = 4, so x = 1 / 4 maps to 0.25 * 2 + 10 = 10.5 and z = 3 / 4 maps to
    // 0.75 * 0.5 + 0.5 = 0.875.
    transformPointsDivided(divided, points, 2, m, &v);
    EXPECT_EQ(divided[1], Vector3(10.5f, 20, 0.875f));
}

TEST(PointArray, BoundsKernels) {
    const Vector3 points[3] = {{1, 2, 3}, {-4, 0, 1}, {2, -1, 0}};
    Matrix3x4 shift = Matrix3x4::identity();
    shift.setColumn(3, Vector3(10, 0, 0));
    Vector3 min, max;
    transformedPointMinMax(min, max, points, 3, shift);
    EXPECT_EQ(min, Vector3(6, -1, 0));
    EXPECT_EQ(max, Vector3(12, 2, 3));
    AABB box;
    pointArrayAABB(box, points, 3, shift);
    EXPECT_EQ(box.min, min);
    pointArrayAABB(box, points, 3);
    EXPECT_EQ(box.max, Vector3(2, 2, 3));

    const Vector2 flat[3] = {{1, 5}, {-2, 3}, {0, 7}};
    Vector2 lo, hi;
    pointMinMax2D(lo, hi, flat, 3);
    EXPECT_EQ(lo.x, -2.0f);
    EXPECT_EQ(hi.y, 7.0f);

    // The farthest point is (-4, 0, 1), at squared distance 25 + 4 + 4 = 33.
    EXPECT_EQ(farthestPointDistance(Vector3(1, 2, 3), points, 3), std::sqrt(33.0f));
    Vector4 sphere;
    // The centre is the middle of the bounding box from (-4, -1, 0) to (2, 2, 3), not the mean of
    // the points.
    pointArrayBoundingSphere(sphere, points, 3);
    EXPECT_EQ(Vector3(sphere.x, sphere.y, sphere.z), Vector3(-1, 0.5f, 1.5f));
    f32 reach = std::sqrt(13.5f);  // from the centre to (2, -1, 0)
    // The radius is slightly larger than the farthest distance, so rounding cannot leave that
    // point outside. The upper limit keeps the margin within about two millionths.
    EXPECT_GT(sphere.w, reach);
    EXPECT_LT(sphere.w, reach * 1.000002f);
}

TEST(PointArray, ProjectedBoundsStopAtTheNearPlane) {
    Matrix4x4 m;
    setIdentity(m);
    m.m[14] = 1.0f;  // w = z + 1: in front when z > -0.5
    const Vector3 front[2] = {{1, 2, 1}, {-2, 4, 2}};
    Vector3 min, max;
    // False means that both points were in front. They have w = 2 and w = 3, giving (0.5, 1, 0.5)
    // and (-2/3, 4/3, 2/3), from which the bounds are taken per axis.
    EXPECT_FALSE(projectedPointBounds(min, max, front, 2, m));
    EXPECT_EQ(min, Vector3(-2.0f / 3.0f, 1, 0.5f));
    EXPECT_EQ(max, Vector3(0.5f, 4.0f / 3.0f, 2.0f / 3.0f));
    // The second point has w = 0.5, exactly on the limit, which already counts as reaching the
    // near plane. The bounds are not checked in that case.
    const Vector3 through[2] = {{1, 2, 1}, {0, 0, -0.5f}};
    EXPECT_TRUE(projectedPointBounds(min, max, through, 2, m));
}

TEST(PointArray, IntegerConversionRoundsDown) {
    const f32 values[4] = {-0.5f, 1.5f, -2.0f, 3.99f};
    i32 ints[4];
    // A plain cast would round -0.5 towards zero and give 0 instead of -1.
    floorToInts(ints, values, 4);
    EXPECT_EQ(ints[0], -1);
    EXPECT_EQ(ints[1], 1);
    EXPECT_EQ(ints[2], -2);
    EXPECT_EQ(ints[3], 3);
    const Vector2 points[2] = {{0.3f, -0.3f}, {1.26f, 2.5f}};
    i32 pairs[4];
    // Coordinates are multiplied by 4 before rounding down: 0.3 becomes 1.2 and then 1, while -0.3
    // becomes -1.2 and then -2.
    floorPointsToInts(pairs, points, 2, 4.0f);
    EXPECT_EQ(pairs[0], 1);
    EXPECT_EQ(pairs[1], -2);
    EXPECT_EQ(pairs[2], 5);
    EXPECT_EQ(pairs[3], 10);
}
