// Box fitting of point sets: exact boxes for axis-aligned and degenerate sets, the frame
// convention of boxFromRotation, independence of the input order, the reordering of the
// working copy, and input with NaN or infinite coordinates.
#include "kavroOBBFit.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

using namespace Kavro;

namespace {

std::vector<Vector3> boxCorners(const Vector3& min, const Vector3& max) {
    std::vector<Vector3> corners;
    for (u32 i = 0; i < 8; ++i)
        corners.push_back({i & 1 ? max.x : min.x, i & 2 ? max.y : min.y, i & 4 ? max.z : min.z});
    return corners;
}

Matrix3x4 fit(const std::vector<Vector3>& points) {
    Matrix3x4 box;
    fitOBB(box, points.data(), int(points.size()));
    return box;
}

Matrix3x4 makeBox(const f32 (&m)[12]) {
    Matrix3x4 box;
    box.set(m);
    return box;
}

void expectSameBits(const Matrix3x4& a, const Matrix3x4& b) {
    EXPECT_TRUE(equalWords(a.m, b.m, kMatrix3x4Elements));
    for (u32 i = 0; i < kMatrix3x4Elements; ++i)
        EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
}

bool sameBits(const std::vector<Vector3>& a, const std::vector<Vector3>& b) {
    return a.size() == b.size() && std::memcmp(a.data(), b.data(), a.size() * sizeof(Vector3)) == 0;
}

// Surface area of the box and whether every point lies in it (with a relative tolerance).
f32 boxArea(const Matrix3x4& box) {
    f32 h0 = box.columnLength(0), h1 = box.columnLength(1), h2 = box.columnLength(2);
    return 8.0f * (h0 * h1 + h1 * h2 + h2 * h0);
}

void expectHolds(const Matrix3x4& box, const std::vector<Vector3>& points) {
    const Vector3 centre = box.getColumn(3);
    for (const Vector3& p : points)
        for (u32 axis = 0; axis < 3; ++axis) {
            const Vector3 column = box.getColumn(axis);
            const f32 local = dot(p - centre, column) / lengthSquared(column);
            EXPECT_LE(std::fabs(local), 1.0f + 1e-5f) << "axis " << axis;
        }
}

// Every point inside the box or outside it by at most a float's rounding of the box's
// size, measured in doubles so that boxes near the float range can be checked too.
void expectHoldsWithin(const Matrix3x4& box, const std::vector<Vector3>& points) {
    const Vector3 centre = box.getColumn(3);
    double scale = 1.0;
    for (u32 axis = 0; axis < 4; ++axis)
        for (u32 row = 0; row < 3; ++row)
            scale = std::max(scale, std::fabs(double(box(row, axis))));
    for (const Vector3& p : points)
        for (u32 axis = 0; axis < 3; ++axis) {
            const Vector3 c = box.getColumn(axis);
            const double length = std::sqrt(double(c.x) * c.x + double(c.y) * c.y + double(c.z) * c.z);
            const double along = ((double(p.x) - centre.x) * c.x + (double(p.y) - centre.y) * c.y +
                                  (double(p.z) - centre.z) * c.z) /
                                 length;
            EXPECT_LE(std::fabs(along), length + 1e-6 * scale) << "axis " << axis;
        }
}

std::vector<Vector3> shuffled(std::vector<Vector3> points, u32 seed) {
    std::mt19937 rng(seed);
    for (size_t i = points.size(); i > 1; --i)
        std::swap(points[i - 1], points[rng() % i]);
    return points;
}

// Points of a box with half-extents (1, 2, 3) turned by 30 degrees about z, and some
// points inside it.
std::vector<Vector3> rotatedBoxPoints() {
    const f32 c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    std::vector<Vector3> points;
    std::mt19937 rng(7);
    auto unit = [&] { return f32(rng() >> 8) * 0x1p-23f - 1.0f; };
    for (const Vector3& p : boxCorners({-1, -2, -3}, {1, 2, 3}))
        points.push_back(p);
    for (int i = 0; i < 40; ++i)
        points.push_back({unit(), 2.0f * unit(), 3.0f * unit()});
    for (Vector3& p : points)
        p = {c * p.x - s * p.y + 10.0f, s * p.x + c * p.y - 5.0f, p.z + 2.0f};
    return points;
}

TEST(OBBFit, ExactBoxesOfAxisAlignedAndDegenerateSets) {
    struct Case {
        const char* name;
        std::vector<Vector3> points;
        f32 box[12];
    };
    const f32 e = 1e-5f;
    const Case cases[] = {
        {"corners of (0,0,0)-(2,4,6)", boxCorners({0, 0, 0}, {2, 4, 6}), {1, 0, 0, 1, 0, 2, 0, 2, 0, 0, 3, 3}},
        {"corners of (-3,-1,4)-(1,-1,8), flat in y", boxCorners({-3, -1, 4}, {1, -1, 8}),
         {2, 0, 0, -1, 0, 2e-5f, 0, -1, 0, 0, 2, 6}},
        {"one point", {{1.5f, -2.0f, 7.0f}}, {e, 0, 0, 1.5f, 0, e, 0, -2.0f, 0, 0, e, 7.0f}},
        {"collinear along x", {{0, 1, 1}, {4, 1, 1}, {1, 1, 1}}, {2, 0, 0, 2, 0, 2e-5f, 0, 1, 0, 0, 2e-5f, 1}},
        {"coplanar square in z = 0", {{0, 0, 0}, {2, 0, 0}, {0, 2, 0}, {2, 2, 0}, {1, 1, 0}, {0.5f, 1.5f, 0}},
         {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, e, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Matrix3x4 box = fit(c.points);
        expectSameBits(box, makeBox(c.box));
        // Every order of the same points gives the same box.
        for (u32 seed = 1; seed <= 3; ++seed)
            expectSameBits(fit(shuffled(c.points, seed)), box);
    }
}

TEST(OBBFit, BoxFromRotationUsesTheColumnsAsAxes) {
    // Rotation by 90 degrees about z: column 0 is +y, column 1 is -x.
    Matrix3x3 rotation;
    const f32 r[9] = {0, -1, 0, 1, 0, 0, 0, 0, 1};
    std::memcpy(rotation.m, r, sizeof r);
    const std::vector<Vector3> points = boxCorners({0, 0, 0}, {2, 4, 6});
    Matrix3x4 box;
    boxFromRotation(box, rotation, points.data(), int(points.size()));
    expectSameBits(box, makeBox({0, -1, 0, 1, 2, 0, 0, 2, 0, 0, 3, 3}));
}

TEST(OBBFit, RotatedSetFitsTightlyAndIndependentlyOfOrder) {
    const std::vector<Vector3> points = rotatedBoxPoints();
    const std::vector<Vector3> before = points;
    const Matrix3x4 box = fit(points);
    EXPECT_TRUE(sameBits(points, before));
    expectHolds(box, points);
    // The box of the turned set has the area 88 of the unturned one, within 1 %; the
    // axis-aligned box of the turned set is much larger.
    EXPECT_LT(boxArea(box), 88.0f * 1.01f);
    EXPECT_GE(boxArea(box), 88.0f * 0.999f);
    for (u32 seed = 1; seed <= 4; ++seed)
        expectSameBits(fit(shuffled(points, seed)), box);
}

TEST(OBBFit, OnlySetsOfSixOrMorePointsAreReordered) {
    // The last point sets every maximum of the first rotation, the first every minimum.
    std::vector<Vector3> five = {{0, 0, 0}, {1, 0.5f, 0.5f}, {0.5f, 1, 0.5f}, {0.5f, 0.5f, 1}, {2, 3, 4}};
    const std::vector<Vector3> fiveBefore = five;
    searchOBBRotation(five.data(), int(five.size()));
    EXPECT_TRUE(sameBits(five, fiveBefore));

    std::vector<Vector3> six = five;
    six.insert(six.begin(), {0.25f, 0.25f, 0.25f});
    const std::vector<Vector3> sixBefore = six;
    searchOBBRotation(six.data(), int(six.size()));
    EXPECT_FALSE(sameBits(six, sixBefore));
    auto less = [](const Vector3& a, const Vector3& b) {
        return a.x != b.x ? a.x < b.x : a.y != b.y ? a.y < b.y : a.z < b.z;
    };
    std::vector<Vector3> sortedAfter = six, sortedBefore = sixBefore;
    std::sort(sortedAfter.begin(), sortedAfter.end(), less);
    std::sort(sortedBefore.begin(), sortedBefore.end(), less);
    EXPECT_TRUE(sameBits(sortedAfter, sortedBefore));
}

// A point at infinity or not a number is left out: the box is finite and holds every
// finite point.
TEST(OBBFit, NonFiniteCoordinatesAreLeftOut) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 largest = std::numeric_limits<f32>::max();
    const Vector3 odd[] = {{nan, 0, 0}, {nan, nan, nan}, {inf, 1, 2}, {-inf, -inf, 0}, {largest, -largest, 0}};
    for (const Vector3& p : odd)
        for (size_t count : {size_t(1), size_t(5), size_t(9)})
            for (size_t at : {size_t(0), count - 1}) {
                std::vector<Vector3> points = rotatedBoxPoints();
                points.resize(count);
                points[at] = p;
                Matrix3x4 box;
                fitOBB(box, points.data(), int(count));
                searchOBBRotation(points.data(), int(count));
                for (f32 v : box.m)
                    EXPECT_TRUE(std::isfinite(v)) << count << " points, odd one at " << at;
                // The search may have reordered the points: keep the finite ones, wherever they are.
                std::erase_if(points, [](const Vector3& q) {
                    return !std::isfinite(q.x) || !std::isfinite(q.y) || !std::isfinite(q.z);
                });
                expectHoldsWithin(box, points);
            }
    // Only NaN points: no rotation has an area, so the frame stays the identity.
    std::vector<Vector3> allNaN(7, Vector3(nan, nan, nan));
    const Matrix3x3 frame = searchOBBRotation(allNaN.data(), int(allNaN.size()));
    const f32 identity[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(std::memcmp(frame.m, identity, sizeof identity), 0);
}

} // namespace
