// The camera's projection, frustum planes and depth offset with their worked values; the
// cull plane set's host-plane normalisation, masks, box and cell-space form; the property
// word's implied bits.
#include "kavroCameraProjection.hpp"
#include "kavroCameraProperty.hpp"
#include "kavroCullPlaneSet.hpp"
#include "kavroVisibilityQuery.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace Kavro;

namespace {

// Checks the camera's pure geometry against values worked out by hand, without a camera or a
// worker thread. A frustum goes through the projection and plane builders, host planes go through
// normalisation into a CullPlaneSet, and the set is then written out in cell space. A plane (x, y,
// z, w) keeps the points where the normal times the point plus w is not negative. The last test
// covers the property word, whose implied bits are added before it is compared with the stored
// one.
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();

// Compares exactly, without a tolerance, so the cases use numbers whose results are reproducible.
// Only as many planes as expected holds are looked at; actual must have at least that many.
void expectPlanes(const Vector4* actual, const std::vector<Vector4>& expected) {
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(actual[i].x, expected[i].x) << i;
        EXPECT_EQ(actual[i].y, expected[i].y) << i;
        EXPECT_EQ(actual[i].z, expected[i].z) << i;
        EXPECT_EQ(actual[i].w, expected[i].w) << i;
    }
}

TEST(CameraProjection, WorkedFrusta) {
    struct Case {
        const char* name;
        Frustum f;
        f32 matrix[16];
        std::vector<Vector4> planes;
    };
    // With near 1 and far 3 the depth row is (3 + 1) / (3 - 1) = 2 and -2 * 3 * 1 / (3 - 1) = -3,
    // which maps z = 1 to -1 and z = 3 to 1 after the divide by z. Planes come in the order near,
    // far, left, right, top, bottom, and the perspective side planes are not unit length. In the
    // swapped case the matrix keeps the signs of the raw extents, hence -3 and -2, while the
    // planes equal those of the unswapped frustum.
    const Case cases[] = {
        {"perspective",
         {-1, 1, 1, -1, 1, 3, 0},
         {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, -3, 0, 0, 1, 0},
         {{0, 0, 1, -1}, {0, 0, -1, 3}, {1, 0, 1, 0}, {-1, 0, 1, 0}, {0, -1, 1, 0}, {0, 1, 1, 0}}},
        {"orthographic",
         {-2, 2, 1, -1, 0, 10, 1},
         {0.5f, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0.2f, -1, 0, 0, 0, 1},
         {{0, 0, 1, 0}, {0, 0, -1, 10}, {1, 0, 0, 2}, {-1, 0, 0, 2}, {0, -1, 0, 1}, {0, 1, 0, 1}}},
        {"swapped extents use their min and max",
         {1, -1, -1, 1, 3, 1, 0},
         {-3, 0, 0, 0, 0, -3, 0, 0, 0, 0, -2, 3, 0, 0, 1, 0},
         {{0, 0, 1, -1}, {0, 0, -1, 3}, {1, 0, 1, 0}, {-1, 0, 1, 0}, {0, -1, 1, 0}, {0, 1, 1, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Matrix4x4 m;
        buildProjection(m, c.f);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(m.m[i], c.matrix[i]) << i;
        Vector4 planes[kFrustumPlaneCount];
        buildFrustumPlanes(planes, c.f);
        expectPlanes(planes, c.planes);
    }
}

TEST(CameraProjection, DepthOffsetAndDegenerateFrusta) {
    // The offset is (far - near) / (far * near) times the constant, here 100 / 101 of it.
    EXPECT_EQ(depthOffset(1.0f, 101.0f, 1.2e-6f), 100.0f / 101.0f * 1.2e-6f);
    EXPECT_EQ(depthOffset(kInitialDepthNear, kInitialDepthFar, 1.2e-6f),
              (10000.0f - 0.01f) / (10000.0f * 0.01f) * 1.2e-6f);

    // Only equal extents or values that are not finite make a frustum degenerate. Near 3 with far
    // 1 is merely swapped and passes.
    const struct {
        Frustum f;
        bool degenerate;
    } cases[] = {
        {{-1, 1, 1, -1, 1, 3, 0}, false},   {{1, 1, 1, -1, 1, 3, 0}, true},   {{-1, 1, 1, 1, 1, 3, 0}, true},
        {{-1, 1, 1, -1, 2, 2, 1}, true},    {{-1, 1, 1, -1, 3, 1, 0}, false}, {{kNaN, 1, 1, -1, 1, 3, 0}, true},
        {{-1, kInf, 1, -1, 1, 3, 0}, true}, {{-1, 1, 1, -1, 1, kNaN, 1}, true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(isDegenerateFrustum(c.f), c.degenerate) << c.f.left << " " << c.f.right << " " << c.f.far;
}

TEST(CullPlaneSet, HostPlanesAreNormalisedAndUnusableOnesDropped) {
    // The whole plane is divided by the length of its normal, w included: (3, 4, 0, 10) has length
    // 5 and becomes (0.6, 0.8, 0, 2). The 1e30 normal is finite, but its squared length is beyond
    // the range of f32, so it is dropped like the zero, NaN and infinite ones.
    const struct {
        Vector4 in;
        bool kept;
        Vector4 out;
    } cases[] = {
        {{0, 0, 2, -2}, true, {0, 0, 1, -1}},  {{3, 4, 0, 10}, true, {0.6f, 0.8f, 0, 2}},
        {{0, 0, 0, 1}, false, {}},             {{kNaN, 0, 1, 0}, false, {}},
        {{kInf, 0, 0, 0}, false, {}},          {{1e30f, 1e30f, 0, 0}, false, {}},
        {{0, -1, 0, 5}, true, {0, -1, 0, 5}},
    };
    for (const auto& c : cases) {
        Vector4 p = c.in;
        ASSERT_EQ(normalizeHostPlane(p), c.kept) << c.in.x << " " << c.in.z;
        if (c.kept)
            expectPlanes(&p, {c.out});
    }

    // z >= 1 given with a normal of length 2, in camera space, camera at z = 5: the cell
    // plane is z >= 6. Stored as given it would come out as z >= 9.
    CullPlaneSet set;
    Matrix3x4 toCell = Matrix3x4::identity();
    toCell.setColumn(3, Vector3(0, 0, 5));
    const Vector4 host[] = {{0, 0, 2, -2}, {0, 0, 0, 0}, {1, 0, 0, 0}};
    set.appendHostPlanes(host, 3, &toCell);
    // The zero plane in the middle is skipped and the next one closes up to index 1, so the count
    // is that of usable planes and the set has no holes.
    ASSERT_EQ(set.count, 2);
    expectPlanes(set.planes, {{0, 0, 1, -6}, {1, 0, 0, 0}});
}

TEST(CullPlaneSet, CapacityMasksBoxAndCellSpace) {
    Vector4 many[40];
    for (Vector4& p : many)
        p = Vector4(0, 1, 0, 0);
    CullPlaneSet set;
    set.assign(many, 4);
    // Four planes are already there, so only 28 of the 40 fit before the capacity of 32 is
    // reached; the rest are left out.
    set.appendHostPlanes(many, 40, nullptr);
    EXPECT_EQ(set.count, kCullPlaneCapacity);
    EXPECT_EQ(set.mask(), 0xFFFFFFFFu);
    set.assign(many, -3);
    EXPECT_EQ(set.count, 0);

    // 32 planes need a case of their own, since shifting a 32-bit one by 32 is undefined in C++.
    // Counts outside 0 to 32 act like the nearest end.
    const struct {
        i32 count;
        u32 mask;
    } masks[] = {{-1, 0}, {0, 0}, {1, 1}, {6, 0x3F}, {31, 0x7FFFFFFF}, {32, 0xFFFFFFFF}, {33, 0xFFFFFFFF}};
    for (const auto& m : masks)
        EXPECT_EQ(planeMaskFor(m.count), m.mask) << m.count;

    // Each axis gives a lower and an upper plane: x >= 1 is (1, 0, 0, -1) and x <= 4 is (-1, 0, 0,
    // 4).
    set.assignBox(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_EQ(set.count, 6);
    expectPlanes(set.planes,
                 {{1, 0, 0, -1}, {-1, 0, 0, 4}, {0, 1, 0, -2}, {0, -1, 0, 5}, {0, 0, 1, -3}, {0, 0, -1, 6}});

    // Camera-space planes are moved for the request, cell-space ones go as stored, and
    // everything past the count is zero.
    Matrix3x4 toCell = Matrix3x4::identity();
    toCell.setColumn(3, Vector3(0, 0, 5));
    Vector4 out[kCullPlaneCapacity];
    // Filled with nines so that the zeros checked past the sixth plane prove the whole array was
    // written.
    for (Vector4& p : out)
        p = Vector4(9, 9, 9, 9);
    set.space = kCameraSpacePlanes;
    // The camera sits at z = 5, so z >= 3 becomes z >= 8 and z <= 6 becomes z <= 11. The x and y
    // planes are at right angles to the move and stay.
    set.writeCellSpace(out, toCell);
    expectPlanes(out, {{1, 0, 0, -1}, {-1, 0, 0, 4}, {0, 1, 0, -2}, {0, -1, 0, 5}, {0, 0, 1, -8}, {0, 0, -1, 11}});
    EXPECT_EQ(out[6].x, 0.0f);
    EXPECT_EQ(out[31].w, 0.0f);
    set.space = kCellSpacePlanes;
    set.writeCellSpace(out, toCell);
    EXPECT_EQ(out[4].w, -3.0f);
}

TEST(VisibilityQuery, ImpliedBitsAndSizeWords) {
    // 0x20 brings in 0x3, 0x2 brings in 0x1 and 0x80 brings in 0x4, so 0xA0, which holds both 0x80
    // and 0x20, becomes 0xA7.
    const struct {
        u32 in, out;
    } implied[] = {{0x20, 0x23}, {0x2, 0x3}, {0x80, 0x84}, {0xA0, 0xA7}, {0x0, 0x0}, {0x1, 0x1}, {0x400, 0x400}};
    for (const auto& c : implied)
        EXPECT_EQ(withImpliedProperties(c.in), c.out) << std::hex << c.in;

    VisibilityQuery q;
    EXPECT_EQ(q.getProperties(), 3u);
    // The return value tells whether the sizes stayed the same; a new property word is reported by
    // changed() instead, which holds until clearChanged().
    EXPECT_FALSE(q.setProperties(1, 1, 0x20)) << "the first call changes the sizes from 0 to 1";
    EXPECT_EQ(q.getProperties(), 0x23u);
    EXPECT_TRUE(q.changed());
    q.clearChanged();
    EXPECT_TRUE(q.setProperties(1, 1, 0x23));
    EXPECT_FALSE(q.changed()) << "the same word after the implied bits is no change";
    // 0x2 is stored as 0x3, which differs from the 0x23 held so far.
    EXPECT_TRUE(q.setProperties(1, 1, 0x2));
    EXPECT_TRUE(q.changed());
    EXPECT_EQ(q.getProperties(), 0x3u);
    EXPECT_EQ(q.width(), 1);
}

} // namespace
