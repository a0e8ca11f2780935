#include "kavroShaft.hpp"

#include <gtest/gtest.h>

#include <random>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;
using Runtime::Vector3;
using Runtime::Vector4;

f32 distance(const Vector4& p, const Vector3& v) { return p.x * v.x + p.y * v.y + p.z * v.z + p.w; }

Vector3 corner(const Box& b, u32 c) {
    return {(c & 1) ? b.max.x : b.min.x, (c & 2) ? b.max.y : b.min.y, (c & 4) ? b.max.z : b.min.z};
}

TEST(Shaft, PlanesOfABoxAndThroughPoints) {
    Vector4 planes[6];
    boxPlanes(Box({1, 2, 3}, {4, 5, 6}), planes);
    const Vector4 expected[6] = {{1, 0, 0, -1}, {0, 1, 0, -2}, {0, 0, 1, -3},
                                 {-1, 0, 0, 4}, {0, -1, 0, 5}, {0, 0, -1, 6}};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(expected[i], planes[i]) << i;
    EXPECT_EQ(Vector4(0, 0, 2, -2), planeFromPoints({0, 0, 1}, {2, 0, 1}, {0, 1, 1}));
}

// Over seeded pairs of boxes: at most 14 planes; both boxes, and every segment between
// their corners, inside all of them; each edge plane touches both boxes, so the shaft is
// no wider than their hull.
TEST(Shaft, HullHoldsBothBoxesAndTouchesThem) {
    std::mt19937 r(7);
    auto uniform = [&](f32 lo, f32 hi) { return lo + (hi - lo) * f32(r() / 4294967296.0); };
    auto randomBox = [&] {
        Vector3 a(uniform(-10, 10), uniform(-10, 10), uniform(-10, 10));
        Vector3 extent(uniform(0.1f, 8), uniform(0.1f, 8), uniform(0.1f, 8));
        return Box(a, a + extent);
    };
    u32 edgePlanesSeen = 0;
    for (u32 n = 0; n < 500; ++n) {
        const Box a = randomBox(), b = randomBox();
        Vector4 planes[kMaxHullPlanes + 1];
        i32 count = 1; // planes are appended after what is there
        planes[0] = Vector4(9, 9, 9, 9);
        hullPlanes(a, b, planes, count);
        ASSERT_LE(count - 1, kMaxHullPlanes);
        EXPECT_EQ(Vector4(9, 9, 9, 9), planes[0]);
        edgePlanesSeen += u32(count - 7);
        for (i32 p = 1; p < count; ++p) {
            const f32 scale = Vector3(planes[p].x, planes[p].y, planes[p].z).length() * 40.0f;
            f32 nearestA = 1e30f, nearestB = 1e30f;
            for (u32 ca = 0; ca < 8; ++ca) {
                for (u32 cb = 0; cb < 8; ++cb) {
                    const f32 w = f32(cb) / 7.0f;
                    const Vector3 between = corner(a, ca) * (1 - w) + corner(b, cb) * w;
                    ASSERT_GE(distance(planes[p], between), -1e-5f * scale) << "pair " << n << " plane " << p;
                }
                nearestA = std::min(nearestA, distance(planes[p], corner(a, ca)));
                nearestB = std::min(nearestB, distance(planes[p], corner(b, ca)));
            }
            EXPECT_NEAR(0.0f, p <= count - 7 ? nearestA : 0.0f, 1e-5f * scale) << "pair " << n << " plane " << p;
            EXPECT_NEAR(0.0f, p <= count - 7 ? nearestB : 0.0f, 1e-5f * scale) << "pair " << n << " plane " << p;
        }
        EXPECT_TRUE(boxInsidePlanes(a, planes + 1, count - 1));
        EXPECT_TRUE(boxInsidePlanes(b, planes + 1, count - 1));
    }
    EXPECT_GT(edgePlanesSeen, 500u) << "the pairs exercise the edge planes";
}

TEST(Shaft, BoxesAgainstTheShaft) {
    // b lies below and beyond a: the shaft cuts off the corner near (0, -2) in x and y.
    const Box a({0, 0, 0}, {1, 1, 1}), b({2, -2, 0}, {3, -1, 1});
    Vector4 planes[kMaxHullPlanes];
    i32 count = 0;
    hullPlanes(a, b, planes, count);
    EXPECT_EQ(8, count);
    struct Case {
        Box box;
        bool inside;
    };
    const Case cases[] = {
        {Box({1.4f, -0.6f, 0.4f}, {1.6f, -0.4f, 0.6f}), true},   // between the two
        {Box({0.1f, -1.6f, 0.4f}, {0.3f, -1.4f, 0.6f}), false},  // in the union box, off the hull
        {Box({-1, -3, -1}, {4, 2, 2}), true},                     // around everything
        {Box({5, 5, 5}, {6, 6, 6}), false},
        {Box({0.5f, 0.5f, 1}, {0.6f, 0.6f, 1}), true},            // flat, on a face
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.inside, boxInsidePlanes(c.box, planes, count)) << c.box.min.x << " " << c.box.min.y;
    EXPECT_TRUE(boxInsidePlanes(Box({5, 5, 5}, {6, 6, 6}), planes, 0)) << "no planes: inside";
    Box grown = a;
    boxUnion(grown, b);
    EXPECT_EQ(Vector3(0, -2, 0), grown.min);
    EXPECT_EQ(Vector3(3, 1, 1), grown.max);
}

} // namespace
} // namespace Kavro::Test
