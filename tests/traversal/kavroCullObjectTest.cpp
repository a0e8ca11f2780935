/*
 * Checks what a plane cull test answers for a box and its oriented box, and which planes it leaves
 * in the caller's mask. The table calls each case through the base class, so the all-visible
 * object and the six-plane frustum take the same arguments. Each case gets fresh objects and its
 * own copy of the mask, which the call changes in place. A second test covers the planes before
 * any are set and a count above what the object holds.
 */
#include "kavroCullObject.hpp"

#include "kavroOrientedBox.hpp"

#include <gtest/gtest.h>

#include <limits>

using namespace Kavro;

namespace {

AABB box(Vector3 min, Vector3 max) {
    AABB b;
    b.set(min, max);
    return b;
}

Matrix3x4 obbOf(const AABB& b) {
    Matrix3x4 m;
    obbFromAABB(m, b);
    return m;
}

// The six faces of [-1, 1]^3, inside facing: planes 0 to 5 are x >= -1, x <= 1, y >= -1,
// y <= 1, z >= -1, z <= 1.
constexpr Vector4 kCube[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};

// A thin box turned 45 degrees about z, wholly on the negative side of x = -1 (its corners
// reach x = -1.2 at most), inside an axis-aligned box that crosses x = -1.
Matrix3x4 turnedBoxOutsideX() {
    Matrix3x4 m;
    // Columns 0 to 2 are half axes and column 3 is the centre, so x reaches at most -2 + 0.7 + 0.1
    // = -1.2.
    m.setColumn(0, {0.7f, 0.7f, 0});
    m.setColumn(1, {-0.1f, 0.1f, 0});
    m.setColumn(2, {0, 0, 0.1f});
    m.setColumn(3, {-2.0f, 0, 0});
    return m;
}

} // namespace

TEST(CullObjectTest, Table) {
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    const AABB inside = box({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 0.5f});
    const AABB cutByPlane2 = box({-0.5f, -1.5f, -0.5f}, {0.5f, 0, 0.5f});
    const AABB outsidePlane1 = box({2, -0.5f, -0.5f}, {3, 0.5f, 0.5f});
    // Its y and z faces lie exactly on planes 2 to 5, where a distance of 0 counts as inside, so
    // plane 0 alone stays in the mask: 0x1.
    const AABB crossesPlane0 = box({-3, -1, -1}, {-0.5f, 1, 1});
    const AABB touchesPlane0FromOutside = box({-2, -0.5f, -0.5f}, {-1, 0.5f, 0.5f});
    struct Case {
        const char* name;
        bool allVisible;
        bool nanPlanes;
        i32 mode;
        AABB box;
        Matrix3x4 orientedBox;
        // Bit i stands for plane i: 0x3D leaves out plane 1, and 0x4 coming back says that plane 2
        // still cuts the box.
        u32 maskIn;
        bool culled;
        u32 maskOut;
    };
    const Case cases[] = {
        {"all-visible culls nothing", true, false, 1, outsidePlane1, obbOf(outsidePlane1), 0x3F, false, 0x3F},
        {"inside every plane", false, false, 1, inside, obbOf(inside), 0x3F, false, 0},
        {"cut by plane 2 alone", false, false, 1, cutByPlane2, obbOf(cutByPlane2), 0x3F, false, 0x4},
        {"cut by plane 2, mode 0", false, false, 0, cutByPlane2, obbOf(cutByPlane2), 0x3F, false, 0x4},
        {"wholly outside plane 1", false, false, 0, outsidePlane1, obbOf(outsidePlane1), 0x3F, true, 0},
        {"outside a plane not in the mask", false, false, 0, outsidePlane1, obbOf(outsidePlane1), 0x3D, false, 0},
        {"box crosses, oriented box outside: mode 0", false, false, 0, crossesPlane0, turnedBoxOutsideX(), 0x3F,
         false, 0x1},
        {"box crosses, oriented box outside: mode 1", false, false, 1, crossesPlane0, turnedBoxOutsideX(), 0x3F,
         true, 0},
        {"mask 0 reads no plane", false, true, 1, outsidePlane1, obbOf(outsidePlane1), 0, false, 0},
        {"box touching a plane from outside", false, false, 0, touchesPlane0FromOutside,
         obbOf(touchesPlane0FromOutside), 0x3F, false, 0x1},
        // The oriented box's corners lie on or outside the plane: culled, as specified.
        {"oriented box on the plane, mode 1", false, false, 1, touchesPlane0FromOutside,
         obbOf(touchesPlane0FromOutside), 0x1, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        AllVisibleObject allVisible;
        VFCullObject frustum;
        // A distance computed from a NaN plane is NaN, so mask 0 has to give its answer without
        // these planes.
        if (c.nanPlanes) {
            const Vector4 nanPlane(nan, nan, nan, nan);
            for (u32 i = 0; i < kCullObjectPlanes; ++i)
                frustum.planes()[i] = nanPlane;
        } else {
            frustum.setPlanes(kCube, 6);
        }
        // Neither class derives from the other, so one arm is cast to the base for the reference
        // to bind without a copy.
        const CullObject& object = c.allVisible ? static_cast<const CullObject&>(allVisible) : frustum;
        u32 mask = c.maskIn;
        EXPECT_EQ(object.test(c.mode, c.box, c.orientedBox, mask), c.culled);
        // The mask counts for kept boxes only; the 0 in the culled rows is not compared.
        if (!c.culled) {
            EXPECT_EQ(mask, c.maskOut);
        }
    }
}

TEST(CullObjectTest, PlanesStartZeroAndSetPlanesCopiesAtMost32) {
    VFCullObject frustum;
    for (u32 i = 0; i < kCullObjectPlanes; ++i)
        EXPECT_EQ(frustum.planes()[i].w, 0.0f);
    // Each w carries its index, so 31 in slot 31 shows that input 31 landed there although 40 were
    // passed.
    Vector4 many[40];
    for (int i = 0; i < 40; ++i)
        many[i] = Vector4(0, 0, 1, f32(i));
    frustum.setPlanes(many, 40);
    EXPECT_EQ(frustum.planes()[31].w, 31.0f);
    // Zero planes (n = 0, w = 0) keep every box: d = 0 is inside and cuts nothing.
    VFCullObject zero;
    u32 mask = 0xFFFFFFFFu;
    const AABB b = box({-5, -5, -5}, {5, 5, 5});
    EXPECT_FALSE(zero.test(CullObject::kBoxAndOrientedBox, b, obbOf(b), mask));
}
