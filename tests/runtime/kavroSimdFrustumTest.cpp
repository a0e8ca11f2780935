// The camera transform and SIMD frustum: fixed cases, and a seeded property test against a
// double-precision reference of the view volume.
#include "kavroSimdFrustum.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

using Kavro::Frustum;
using Kavro::f32;
using Kavro::f64;
using Kavro::i32;
using Kavro::u32;
using namespace Kavro::Runtime;

namespace {

bool boxVisible(const SimdFrustum& f, const Vector3& lo, const Vector3& hi) {
    return f.testBox(Vector4(lo, 1.0f), Vector4(hi, 1.0f));
}

// A camera at the origin looking along +z.
CameraTransform cameraAtOrigin(const Frustum& fr) { return CameraTransform(Matrix4x4::identity(), fr, 1); }

Portal portalOf(u32 axis, u32 plane, u32 sA, u32 sB, u32 tA, u32 tB) {
    Portal p;
    p.words[0] = axis << 30;
    p.words[1] = plane;
    p.words[2] = sA | sB << 16;
    p.words[3] = tA | tB << 16;
    return p;
}

} // namespace

TEST(SimdFrustum, ClearedTransformIsTheUnitCube) {
    CameraTransform camera;
    EXPECT_FALSE(camera.isDirty());
    SimdFrustum f(camera);
    EXPECT_EQ(f.getPlaneCount(), 6);
    EXPECT_TRUE(boxVisible(f, {1, 0, 0}, {2, 1, 1}));         // touching the plane x = 1
    EXPECT_FALSE(boxVisible(f, {1.0001f, 0, 0}, {2, 1, 1}));
    EXPECT_TRUE(boxVisible(f, {-1, -1, 0}, {1, 1, 1}));
    EXPECT_FALSE(boxVisible(f, {0, 0, 1.001f}, {1, 1, 2}));     // beyond the far plane z = w
    EXPECT_TRUE(boxVisible(f, {-5, -5, -5}, {5, 5, 5}));        // around the whole volume
    // A plane component of 0 selects the min corner; either corner gives the same answer.
    EXPECT_TRUE(boxVisible(f, {0.5f, -9, 0.5f}, {0.6f, 9, 0.6f}));
}

TEST(SimdFrustum, PerspectiveBoxesAndRectangles) {
    CameraTransform camera;
    camera.setPerspective(90, 1, 1, 100);
    EXPECT_TRUE(camera.isDirty());
    Frustum fr;
    camera.getFrustum(fr);
    EXPECT_NEAR(fr.right, 1.0f, 1e-6f);
    EXPECT_EQ(fr.left, -fr.right);
    SimdFrustum f(camera);
    EXPECT_TRUE(camera.isDirty());  // the frustum computes without changing the camera
    struct Case {
        Vector3 lo, hi;
        bool visible;
    } cases[] = {
        {{-1, -1, 50}, {1, 1, 51}, true},   {{-1, -1, -6}, {1, 1, -5}, false}, {{-1, -1, 101}, {1, 1, 102}, false},
        {{60, -1, 50}, {61, 1, 51}, false}, {{-1, 49, 50}, {1, 50, 51}, true}, {{-1, -1, 0.5f}, {1, 1, 2}, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(boxVisible(f, c.lo, c.hi), c.visible) << c.lo.x << " " << c.lo.y << " " << c.lo.z;
        i32 rect[4];
        EXPECT_EQ(f.projectBox(rect, c.lo, c.hi), c.visible) << c.lo.z;
    }
    i32 rect[4];
    ASSERT_TRUE(f.projectBox(rect, {-1, -1, 50}, {1, 1, 51}));
    // x/w in [-1/50, 1/50]: pixels 62 to 64, centred.
    EXPECT_EQ(rect[0], 62);
    EXPECT_EQ(rect[2], 64);
    EXPECT_EQ(rect[0] + rect[2], 126);
    EXPECT_EQ(rect[1] + rect[3], 126);
    // A box straddling the eye plane pushes its rectangle to the grid's borders.
    ASSERT_TRUE(f.projectBox(rect, {-1, -1, -1}, {1, 1, 5}));
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[2], 127);
    // The camera position is the translation of the camera-to-world matrix.
    Matrix4x4 toWorld = Matrix4x4::identity();
    toWorld[3] = 4, toWorld[7] = -2, toWorld[11] = 9;
    CameraTransform moved(toWorld, fr, 1);
    SimdFrustum g(moved);
    EXPECT_NEAR(g.getPosition().x, 4.0f, 1e-5f);
    EXPECT_NEAR(g.getPosition().z, 9.0f, 1e-5f);
    EXPECT_TRUE(boxVisible(g, {3, -3, 40}, {5, -1, 41}));
    EXPECT_FALSE(boxVisible(g, {3, -3, 5}, {5, -1, 8}));  // behind the moved camera's near plane
}

TEST(SimdFrustum, OffCentreFrustumsAreNotMirrored) {
    Frustum fr{-1, 3, 1, -1, 1, 100, 0};
    SimdFrustum f(cameraAtOrigin(fr));
    // At z = 5 the volume spans x from -5 to 15.
    EXPECT_TRUE(boxVisible(f, {1.9f, -0.1f, 4.9f}, {2.1f, 0.1f, 5.1f}));
    EXPECT_TRUE(boxVisible(f, {12, -0.1f, 4.9f}, {12.2f, 0.1f, 5.1f}));
    EXPECT_FALSE(boxVisible(f, {-8, -0.1f, 4.9f}, {-7.8f, 0.1f, 5.1f}));
    Frustum up{-1, 1, 3, -1, 1, 100, 0};
    SimdFrustum g(cameraAtOrigin(up));
    EXPECT_TRUE(boxVisible(g, {-0.1f, 12, 4.9f}, {0.1f, 12.2f, 5.1f}));
    EXPECT_FALSE(boxVisible(g, {-0.1f, -8, 4.9f}, {0.1f, -7.8f, 5.1f}));
}

TEST(SimdFrustum, OrthographicCamerasCullWithTheirBox) {
    Frustum fr{-2, 2, 1, -1, 1, 10, 1};
    SimdFrustum f(cameraAtOrigin(fr));
    EXPECT_TRUE(boxVisible(f, {1.5f, 0.5f, 5}, {1.9f, 0.9f, 6}));
    EXPECT_TRUE(boxVisible(f, {1.5f, 0.5f, 9}, {1.9f, 0.9f, 9.5f}));  // far away, still in the box
    EXPECT_FALSE(boxVisible(f, {2.1f, 0, 5}, {3, 0.5f, 6}));
    // The box test's near plane is z + w >= 0 (conservative); the projection's is z >= 0.
    EXPECT_TRUE(boxVisible(f, {0, 0, -3}, {1, 1, 0.5f}));
    i32 rect[4];
    EXPECT_FALSE(f.projectBox(rect, {0, 0, -3}, {1, 1, 0.5f}));
    EXPECT_FALSE(boxVisible(f, {0, 0, -12}, {1, 1, -9}));
    EXPECT_FALSE(boxVisible(f, {0, 0, 10.5f}, {1, 1, 11}));
}

TEST(SimdFrustum, ExtraPlanesApplyToBoxesNotPortals) {
    CameraTransform camera;
    Vector4 planes[20];
    for (Vector4& p : planes)
        p = Vector4(1, 0, 0, 0);  // keep x >= 0
    camera.setClipPlanes(planes, 20);
    EXPECT_EQ(camera.getClipPlaneCount(), kMaxClipPlanes);
    SimdFrustum f(camera);
    EXPECT_EQ(f.getPlaneCount(), 22);
    EXPECT_FALSE(boxVisible(f, {-0.5f, 0, 0}, {-0.1f, 0.5f, 0.5f}));
    EXPECT_TRUE(boxVisible(f, {-0.5f, 0, 0}, {0.1f, 0.5f, 0.5f}));
    i32 rect[4];
    EXPECT_FALSE(f.projectBox(rect, {-0.5f, 0, 0}, {-0.1f, 0.5f, 0.5f}));
    // The same region as a portal: the extra planes do not cut it.
    Dequantizer dq(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    f32 depth;
    EXPECT_TRUE(f.projectPortal(rect, depth, portalOf(2, 40000, 10000, 30000, 33000, 40000), dq));
}

TEST(SimdFrustum, PortalsBehindAcrossAndInFrontOfTheEye) {
    Frustum fr{-1, 1, 1, -1, 1, 100, 0};
    SimdFrustum f(cameraAtOrigin(fr));
    // Quantised in the box [-10, 10] x [-10, 10] x [-10, 10]; plane z at q.
    Dequantizer dq(Vector3(-10, -10, -10), Vector3(10, 10, 10));
    auto zq = [](f32 z) { return u32((z + 10) / 20 * 65535); };
    i32 rect[4];
    f32 depth = -1;
    EXPECT_FALSE(f.projectPortal(rect, depth, portalOf(2, zq(-5), 20000, 45000, 20000, 45000), dq));  // behind
    ASSERT_TRUE(f.projectPortal(rect, depth, portalOf(2, zq(5), 30000, 35535, 30000, 35535), dq));
    EXPECT_GT(depth, 0.0f);
    EXPECT_GT(rect[0], 0);
    EXPECT_LT(rect[2], 127);
    for (i32 v : rect) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 127);
    }
    // A portal on the plane x = 0 from z = -5 to z = 5 crosses the eye plane.
    ASSERT_TRUE(f.projectPortal(rect, depth, portalOf(0, 32767, 30000, 35535, zq(-5), zq(5)), dq));
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[3], 127);
}

TEST(SimdFrustum, RectanglesStayOnTheGridAndDepthsAreClamped) {
    CameraTransform camera;  // unit cube: w = 1
    SimdFrustum f(camera);
    i32 rect[4];
    ASSERT_TRUE(f.projectBox(rect, {-1.0003f, -1.0003f, 0}, {1.0003f, 1.0003f, 1}));
    EXPECT_EQ(rect[0], 0);
    EXPECT_EQ(rect[1], 0);
    EXPECT_EQ(rect[2], 127);
    EXPECT_EQ(rect[3], 127);
    f32 a, b;
    ASSERT_TRUE(f.projectBoxDepth(rect, {-0.5f, -0.5f, -0.25f}, {0.5f, 0.5f, 1.5f}, a, b));
    EXPECT_EQ(a, 0.0f);
    EXPECT_EQ(b, 0.0f);
    ASSERT_TRUE(f.projectBoxDepth(rect, {-0.5f, -0.5f, 0.25f}, {0.5f, 0.5f, 0.75f}, a, b));
    EXPECT_NEAR(a, 0.25f, 1e-3f);
    EXPECT_NEAR(b, 0.75f, 1e-3f);
    // Depth convention 1: clip z from -w to w, converted on the way in.
    CameraTransform minusOne(Matrix4x4::identity(), Vector3(), 1, 1);
    SimdFrustum g(minusOne);
    EXPECT_EQ(g.getDepthConvention(), 1);
    ASSERT_TRUE(g.projectBoxDepth(rect, {-0.5f, -0.5f, -4}, {0.5f, 0.5f, 2}, a, b));
    EXPECT_EQ(a, -1.0f);  // (z + 1) / 2 = -1.5
    EXPECT_EQ(b, 0.0f);   // 1.5
    // A corner at w = 0 inside its side planes still gives a rectangle on the grid.
    Frustum fr{-1, 1, 1, -1, 1, 100, 0};
    SimdFrustum p(cameraAtOrigin(fr));
    ASSERT_TRUE(p.projectBox(rect, {0, 0, 0}, {1, 1, 5}));
    for (i32 v : rect) {
        EXPECT_GE(v, 0);
        EXPECT_LE(v, 127);
    }
    EXPECT_EQ(rect[2], 127);
}

TEST(SimdFrustum, UncalledProjectionsOfQuadsAndPortalCorners) {
    Frustum fr{-1, 1, 1, -1, 1, 100, 0};
    SimdFrustum f(cameraAtOrigin(fr));
    i32 corners[8], rect[4];
    const f32 front[12] = {-1, -1, 10, 1, -1, 10, 1, 1, 10, -1, 1, 10};
    ASSERT_TRUE(f.projectQuad(corners, rect, front));
    EXPECT_EQ(corners[0], 57);  // (-0.1 + 1) / 2 x 128
    EXPECT_EQ(rect[2], 70);
    const f32 behind[12] = {-1, -1, -10, 1, -1, -10, 1, 1, -10, -1, 1, -10};
    EXPECT_FALSE(f.projectQuad(corners, rect, behind));
    Dequantizer dq(Vector3(-10, -10, -10), Vector3(10, 10, 10));
    SimdFrustum::PortalCorners out;
    ASSERT_TRUE(f.projectPortalCorners(out, portalOf(0, 32767, 30000, 35535, 0, 65535), dq, true));
    EXPECT_EQ(out.behindEye, 1);
    EXPECT_EQ(out.rect[2], 128);
    ASSERT_TRUE(f.projectPortalCorners(out, portalOf(2, 60000, 30000, 35535, 30000, 35535), dq, false));
    EXPECT_EQ(out.behindEye, 0);
    EXPECT_LE(out.rect[2], 127);
}

namespace {

// The view volume in double precision, straight from the camera's definition.
struct ReferenceCamera {
    f64 rotation[9];  // camera-to-world rotation, rows
    f64 position[3];
    Frustum frustum;

    // Camera-space coordinates of a world point.
    std::array<f64, 3> toCamera(const Vector3& p) const {
        f64 d[3] = {p.x - position[0], p.y - position[1], p.z - position[2]};
        return {rotation[0] * d[0] + rotation[3] * d[1] + rotation[6] * d[2],
                rotation[1] * d[0] + rotation[4] * d[1] + rotation[7] * d[2],
                rotation[2] * d[0] + rotation[5] * d[1] + rotation[8] * d[2]};
    }
    // Normalised device x and y of a camera-space point, and whether it lies inside by a
    // small margin.
    bool inside(const std::array<f64, 3>& c, f64& nx, f64& ny) const {
        const Frustum& f = frustum;
        f64 z = c[2];
        f64 margin = 1e-4;
        if (z < f.near + margin || z > f.far - margin)
            return false;
        f64 sx = f.type == 1 ? c[0] : c[0] * f.near / z;
        f64 sy = f.type == 1 ? c[1] : c[1] * f.near / z;
        nx = (2 * sx - (f.right + f.left)) / (f.right - f.left);
        ny = (2 * sy - (f.top + f.bottom)) / (f.top - f.bottom);
        return std::abs(nx) < 1 - margin && std::abs(ny) < 1 - margin;
    }
};

} // namespace

TEST(SimdFrustum, SeededBoxesAreNeverCulledWhenTheReferenceSeesThem) {
    struct Camera {
        const char* name;
        Frustum frustum;
        bool depthMinusOne;
    } cameras[] = {
        {"symmetric", {-1, 1, 0.75f, -0.75f, 1, 200, 0}, false},
        {"off-centre", {-1, 3, 1.5f, -0.5f, 1, 200, 0}, false},
        {"depth -w..w", {-1.2f, 0.8f, 1, -1, 0.5f, 150, 0}, true},
        {"orthographic", {-30, 20, 25, -15, 1, 120, 1}, false},
    };
    std::mt19937 rng(2024);
    std::uniform_real_distribution<f32> angle(-3.1f, 3.1f), spread(-80, 80), size(0.05f, 15), unit(0, 1);
    for (const Camera& cam : cameras) {
        Matrix4x4 toWorld = rotationMatrix(Vector3(angle(rng), angle(rng), angle(rng)), angle(rng));
        toWorld[3] = spread(rng) * 0.1f, toWorld[7] = spread(rng) * 0.1f, toWorld[11] = spread(rng) * 0.1f;
        ReferenceCamera ref;
        for (u32 r = 0; r < 3; ++r) {
            for (u32 c = 0; c < 3; ++c)
                ref.rotation[3 * r + c] = toWorld.at(r, c);
            ref.position[r] = toWorld.at(r, 3);
        }
        ref.frustum = cam.frustum;
        CameraTransform transform(toWorld, cam.frustum, 1);
        if (cam.depthMinusOne) {
            // Hand the same viewer over as an OpenGL-style matrix with clip depth -w..w.
            const Frustum& f = cam.frustum;
            Matrix4x4 p = perspectiveMatrix(f.left, f.right, f.bottom, f.top, f.near, f.far);
            Matrix4x4 worldToClip = inverse(toWorld);
            worldToClip.premultiply(p);
            transform = CameraTransform(worldToClip, getTranslation(toWorld), 1, 1);
        }
        SimdFrustum frustum(transform);
        u32 seen = 0;
        for (int i = 0; i < 10000; ++i) {
            Vector3 centre(ref.position[0] + spread(rng), ref.position[1] + spread(rng), ref.position[2] + spread(rng));
            Vector3 half(size(rng), size(rng), size(rng));
            Vector3 lo = centre - half, hi = centre + half;
            bool anyInside = false;
            f64 x0 = 1e9, x1 = -1e9, y0 = 1e9, y1 = -1e9;
            for (int s = 0; s < 27 + 8; ++s) {
                Vector3 p;
                for (u32 k = 0; k < 3; ++k) {
                    f32 t = s < 27 ? f32((s / (k == 0 ? 1 : k == 1 ? 3 : 9)) % 3) * 0.5f : unit(rng);
                    p[k] = lo[k] + t * (hi[k] - lo[k]);
                }
                f64 nx, ny;
                if (ref.inside(ref.toCamera(p), nx, ny)) {
                    anyInside = true;
                    x0 = std::min(x0, nx), x1 = std::max(x1, nx), y0 = std::min(y0, ny), y1 = std::max(y1, ny);
                }
            }
            if (!anyInside)
                continue;
            ++seen;
            ASSERT_TRUE(boxVisible(frustum, lo, hi)) << cam.name << " box " << i;
            i32 rect[4];
            ASSERT_TRUE(frustum.projectBox(rect, lo, hi)) << cam.name << " box " << i;
            // One pixel of truncation plus the reciprocal estimate's error (1.5 x 2^-12 of
            // the coordinate, under 0.03 pixels).
            auto pixel = [](f64 n) { return n * 63.5 + 63.5; };
            const f64 slack = 1.03;
            EXPECT_LE(rect[0], pixel(x0) + slack) << cam.name << " box " << i;
            EXPECT_GE(rect[2], pixel(x1) - slack) << cam.name << " box " << i;
            EXPECT_LE(rect[1], pixel(y0) + slack) << cam.name << " box " << i;
            EXPECT_GE(rect[3], pixel(y1) - slack) << cam.name << " box " << i;
        }
        EXPECT_GT(seen, 200u) << cam.name;  // the test saw enough visible boxes to mean something
    }
}
