// Frustum planes swept along a direction and the five bounding planes around it: points
// of the swept volume are inside every plane, points beside or behind it are not.
#include "kavroFrustumSweep.hpp"
#include "kavroVectorMath.hpp"

#include <gtest/gtest.h>

using namespace Kavro;

namespace {

// Tests the planes built for a frustum swept along a direction, by asking on which side of them
// chosen points lie. The builders fill a caller's array and one helper judges a point against it,
// with a slack of 1e-4 so that points lying on a plane count as inside.
bool insideAll(const Vector4* planes, i32 count, const Vector3& p) {
    for (i32 i = 0; i < count; ++i)
        if (planeDistance(planes[i], p) < -1e-4f)
            return false;
    return true;
}

TEST(FrustumSweep, SweptVolumeHoldsTheFrustumMovedAlongTheDirection) {
    const Frustum f{-1, 1, 1, -1, 1, 10, 0};
    Matrix3x4 m = Matrix3x4::identity();
    m.setColumn(3, Vector3(0, 5, 0));
    const Vector3 directions[] = {{0, -1, 0}, {1, -1, 0.5f}, {0, 0, 1}};
    for (const Vector3& d : directions) {
        Vector4 planes[kMaxSweptPlanes];
        const i32 count = buildSweptFrustumPlanes(planes, f, m, d);
        // Needed before the point checks, since insideAll accepts any point when there are no
        // planes.
        ASSERT_GT(count, 0);
        ASSERT_LE(count, kMaxSweptPlanes);
        const Vector3 inFrustum(0, 5, 5);
        for (f32 t : {0.0f, 10.0f, 1000.0f})
            EXPECT_TRUE(insideAll(planes, count, inFrustum + d * t)) << t;
        EXPECT_FALSE(insideAll(planes, count, inFrustum - d * 1000.0f)) << "behind the frustum";
        // No direction here has a negative z, so the sweep cannot carry the frustum back to z =
        // -3.
        EXPECT_FALSE(insideAll(planes, count, Vector3(0, 5, -3))) << "behind the eye";
    }
}

TEST(FrustumSweep, BoundingPlanesEncloseTheCorners) {
    const Frustum f{-2, 2, 1, -1, 0, 10, kOrthographicFrustum};
    const Matrix3x4 m = Matrix3x4::identity();
    for (const Vector3& d : {Vector3(0, -1, 0), Vector3(1, 0.2f, 0)}) {
        Vector4 planes[kBoundingPlaneCount];
        ASSERT_EQ(buildBoundingPlanes(planes, f, m, d), kBoundingPlaneCount);
        Vector3 corners[kFrustumCorners];
        frustumCorners(corners, f, m);
        for (const Vector3& c : corners)
            EXPECT_TRUE(insideAll(planes, kBoundingPlaneCount, c));
        // Five planes close the volume at the end the direction points to and leave the opposite
        // side open, so a point far back stays inside while its mirror image is cut off.
        EXPECT_TRUE(insideAll(planes, kBoundingPlaneCount, Vector3(0, 0, 5) - d * 100.0f)) << "open behind";
        EXPECT_FALSE(insideAll(planes, kBoundingPlaneCount, Vector3(0, 0, 5) + d * 100.0f));
        // Unit length makes planeDistance a true distance, so the slack used by insideAll is a
        // length here.
        for (const Vector4& p : planes)
            EXPECT_NEAR(dot(p, p), 1.0f, 1e-5f);
    }
}

} // namespace
