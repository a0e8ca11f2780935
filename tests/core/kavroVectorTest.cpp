/*
 * Pins down the results of the maths layer: matrix exchange with the host, boxes and rectangles,
 * float-to-integer rounding, and matrix and vector helpers. The tests are largely tables of inputs
 * and expected values run through one loop, with numbers chosen so that exact comparison is
 * possible. Where signed zero or NaN matters the bit patterns are compared instead. The host
 * matrix format is global state, so tests that change it do so through a scope object that
 * restores it.
 */
#include "kavroAABB.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroRect.hpp"

#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>
#include <random>

using namespace Kavro;

namespace {

constexpr f32 kInf = std::numeric_limits<f32>::infinity();
constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kDenormMin = std::numeric_limits<f32>::denorm_min();
constexpr i32 kIntMax = std::numeric_limits<i32>::max();
constexpr i32 kIntMin = std::numeric_limits<i32>::min();

// Sets the host matrix format for one test and puts the previous one back.
class TransposeScope {
public:
    // The initialiser list reads the old flag before the body overwrites it. Restoring in the
    // destructor also covers an early return from a failed assertion.
    explicit TransposeScope(bool transpose) : m_saved(g_transposeMatrices) { g_transposeMatrices = transpose; }
    ~TransposeScope() { g_transposeMatrices = m_saved; }

private:
    bool m_saved;
};

// Each value names its own position and none is zero, so a misplaced element and a cleared one can
// both be told apart.
Matrix4x4 countingMatrix() {
    Matrix4x4 h;
    for (u32 i = 0; i < 16; ++i)
        h.m[i] = f32(i + 1);
    return h;
}

} // namespace

TEST(HostMatrix, RoundTripInBothFormats) {
    // Host element k holds k + 1. Row major: the first three rows are read; column major:
    // the transpose, with the translation in elements 12, 13 and 14. Back at the host,
    // the projective row or column becomes (0, 0, 0, 1).
    struct Case {
        bool transpose;
        Vector3 row0, translation;
        u32 projective[3];
    };
    // In row major, row 0 is elements 0, 1, 2 and the translation is elements 3, 7, 11, holding 4,
    // 8, 12. In column major, row 0 is elements 0, 4, 8, holding 1, 5, 9, and elements 3, 7, 11
    // are the projective part.
    const Case cases[] = {
        {false, {1, 2, 3}, {4, 8, 12}, {12, 13, 14}},
        {true, {1, 5, 9}, {13, 14, 15}, {3, 7, 11}},
    };
    for (const Case& c : cases) {
        TransposeScope scope(c.transpose);
        Matrix4x4 host = countingMatrix();
        Matrix3x4 m;
        matrixFromHost(m, host);
        EXPECT_EQ(Vector3(m(0, 0), m(0, 1), m(0, 2)), c.row0);
        EXPECT_EQ(m.getColumn(3), c.translation);
        Matrix4x4 back;
        matrixToHost(back, m);
        // The 3x4 form has no room for the projective part, so its original values cannot survive
        // the round trip: three elements come back as 0 and element 15 changes from 16 to 1.
        Matrix4x4 expected = host;
        for (u32 k : c.projective)
            expected.m[k] = 0.0f;
        expected.m[15] = 1.0f;
        for (u32 i = 0; i < 16; ++i)
            EXPECT_EQ(back.m[i], expected.m[i]) << c.transpose << " " << i;
    }
}

TEST(HostMatrix, ProjectionIsTransposedOnlyForColumnMajor) {
    for (bool transpose : {false, true}) {
        TransposeScope scope(transpose);
        Matrix4x4 p = countingMatrix();
        // The conversion works in place. For r = 0, c = 1 the result stays 2 in row major, and
        // becomes 5, the value of element 4, in column major.
        projectionToHost(p);
        for (u32 r = 0; r < 4; ++r)
            for (u32 c = 0; c < 4; ++c)
                EXPECT_EQ(p.m[r * 4 + c], f32((transpose ? c * 4 + r : r * 4 + c) + 1));
    }
}

TEST(AABB, MakeNonDegenerateRaisesOnlyFlatAxes) {
    struct Case {
        f32 min, max, expectedMax;
    };
    // A flat axis has its max moved to the next float upwards, the smallest step that gives it an
    // extent. From either zero that is the smallest denormal, and from minus infinity it is
    // -FLT_MAX.
    const Case cases[] = {
        {1.0f, 1.0f, std::nextafter(1.0f, 2.0f)},
        {-1.0f, -1.0f, std::nextafter(-1.0f, 0.0f)},
        {0.0f, 0.0f, kDenormMin},
        {-0.0f, -0.0f, kDenormMin},
        {-kDenormMin, -kDenormMin, -0.0f},
        {-kInf, -kInf, -FLT_MAX},
        {FLT_MAX, FLT_MAX, FLT_MAX},  // min at FLT_MAX: left alone
        {kInf, kInf, kInf},
        {1.0f, 2.0f, 2.0f},  // has an extent
        {2.0f, 1.0f, 1.0f},  // invalid, left alone
    };
    for (const Case& c : cases)
        for (u32 axis = 0; axis < 3; ++axis) {
            AABB box;
            box.set(Vector3(5, 5, 5), Vector3(6, 6, 6));
            box.min[axis] = c.min;
            box.max[axis] = c.max;
            box.makeNonDegenerate();
            // Compared as bits because -0.0f == 0.0f would hide a wrong sign in the row that
            // expects -0.0f.
            EXPECT_EQ(floatBits(box.max[axis]), floatBits(c.expectedMax)) << c.min << " axis " << axis;
            EXPECT_EQ(box.max[(axis + 1) % 3], 6.0f);
        }
}

TEST(AABB, InlineOperations) {
    AABB box;
    // The sides are 4, 2 and 1, hence a volume of 8 and a squared diagonal of 16 + 4 + 1 = 21.
    box.set(Vector3(-1, 0, 2), Vector3(3, 2, 3));
    EXPECT_EQ(box.centre(), Vector3(1, 1, 2.5f));
    EXPECT_EQ(box.halfExtent(), Vector3(2, 1, 0.5f));
    EXPECT_EQ(box.volume(), 8.0f);
    EXPECT_EQ(box.diagonalSquared(), 21.0f);
    AABB grown = box;
    grown.grow(Vector3(5, -1, 2.5f));
    EXPECT_EQ(grown.min, Vector3(-1, -1, 2));
    EXPECT_EQ(grown.max, Vector3(5, 2, 3));
    EXPECT_TRUE(grown.contains(box));
    EXPECT_FALSE(box.contains(grown));
    AABB clipped = grown;
    AABB other;
    other.set(Vector3(4, 4, 4), Vector3(6, 6, 6));
    // The larger min and smaller max give x 4..5, y 4..2 and z 4..3. Disjoint boxes thus leave min
    // above max on some axis, which is what isValid() detects.
    clipped.intersect(other);
    EXPECT_FALSE(clipped.isValid());
    EXPECT_EQ(sizeof(AABB), 32u);
}

TEST(Rect, IntersectionReportsEmptiness) {
    // The members are in the order x0, x1, y0, y1, so the overlap is x 5..10, y 0..5.
    Rect a{0, 10, 0, 10};
    Rect b{5, 20, -5, 5};
    EXPECT_TRUE(a.intersect(b));
    EXPECT_EQ(a.x0, 5.0f);
    EXPECT_EQ(a.x1, 10.0f);
    EXPECT_EQ(a.y0, 0.0f);
    EXPECT_EQ(a.y1, 5.0f);
    EXPECT_EQ(a.width(), 5.0f);
    // The first intersection has already shrunk a to x 5..10. Sharing just the edge x = 10 leaves
    // zero width, which counts as empty.
    Rect touching{10, 12, 0, 5};
    EXPECT_FALSE(a.intersect(touching));
}

TEST(OrientedBox, FromAABBKeepsFlatBoxesInvertible) {
    struct Case {
        Vector3 min, max, centre, half;
    };
    const Case cases[] = {
        {{0, 0, 0}, {2, 4, 6}, {1, 2, 3}, {1, 2, 3}},
        // Flat on z: 1e-7 x the largest half-extent.
        {{0, 0, 1}, {2, 4, 1}, {1, 2, 1}, {1, 2, 1e-7f * 2.0f}},
        // A point: every half-extent is 1e-12.
        {{3, 3, 3}, {3, 3, 3}, {3, 3, 3}, {1e-12f, 1e-12f, 1e-12f}},
        // Tiny box: the absolute floor wins over 1e-7 x 1e-6.
        {{0, 0, 0}, {2e-6f, 0, 0}, {1e-6f, 0, 0}, {1e-6f, 1e-12f, 1e-12f}},
    };
    for (const Case& c : cases) {
        AABB box;
        box.set(c.min, c.max);
        Matrix3x4 obb;
        obbFromAABB(obb, box);
        // The centre goes into column 3 and each axis, scaled by its half-extent, into columns 0
        // to 2, so the matrix maps the cube from -1 to 1 onto the box. A zero half-extent would
        // make a zero column and leave no inverse.
        EXPECT_EQ(obb.getColumn(3), c.centre);
        EXPECT_EQ(obb.getColumn(0), Vector3(c.half.x, 0, 0));
        EXPECT_EQ(obb.getColumn(1), Vector3(0, c.half.y, 0));
        EXPECT_EQ(obb.getColumn(2), Vector3(0, 0, c.half.z));
    }
}

TEST(OrientedBox, BoundingSphereIsTheHalfDiagonal) {
    Matrix3x4 obb;
    // The axes have lengths 1, 2 and 2 and are rotated and mirrored about; the radius is sqrt(1 +
    // 4 + 4) = 3 whatever their directions.
    obb.setColumn(0, Vector3(0, 1, 0));
    obb.setColumn(1, Vector3(-2, 0, 0));
    obb.setColumn(2, Vector3(0, 0, 2));
    obb.setColumn(3, Vector3(4, 5, 6));
    Vector4 sphere;
    obbBoundingSphere(sphere, obb);
    EXPECT_EQ(sphere, Vector4(4, 5, 6, 3));
}

TEST(FloatBits, FloorAndCeilToInt) {
    struct Case {
        f32 value;
        i32 floor, ceil;
    };
    // Truncation alone would turn -0.5 into 0 instead of -1. 8388607.5 lies just below 2^23, from
    // where floats have no fraction, and -2147483904 is the first float below the range of i32.
    // C++ leaves converting out-of-range values undefined, hence the defined results in the last
    // rows.
    const Case cases[] = {
        {-0.5f, -1, 0},
        {-2.0f, -2, -2},
        {-0.0f, 0, 0},
        {0.0f, 0, 0},
        {1.25f, 1, 2},
        {-1.25f, -2, -1},
        {0.999999940f, 0, 1},
        {kDenormMin, 0, 1},
        {-kDenormMin, -1, 0},
        {8388607.5f, 8388607, 8388608},
        {-8388607.5f, -8388608, -8388607},
        {16777216.0f, 16777216, 16777216},
        {2147483520.0f, 2147483520, 2147483520},  // largest float below 2^31
        {-2147483648.0f, kIntMin, kIntMin},
        // Outside the range of i32: saturated; NaN: 0.
        {2147483648.0f, kIntMax, kIntMax},
        {-2147483904.0f, kIntMin, kIntMin},
        {1e20f, kIntMax, kIntMax},
        {kInf, kIntMax, kIntMax},
        {-kInf, kIntMin, kIntMin},
        {kNaN, 0, 0},
        {-kNaN, 0, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(floorToInt(c.value), c.floor) << c.value;
        EXPECT_EQ(ceilToInt(c.value), c.ceil) << c.value;
    }
}

TEST(FloatBits, FloorAndCeilMatchTheLibraryOnRandomFloats) {
    // The fixed seed repeats the same sequence, so a failure can be reproduced. Random bit
    // patterns spread over all exponents, tiny and huge alike.
    std::mt19937 rng(7);
    for (u32 n = 0; n < 200000; ++n) {
        f32 x = floatFromBits(rng());
        // Written as a negation so that NaN, for which the comparison is false, is skipped too.
        // The bound keeps the library results within i32, so the casts below are defined.
        if (!(std::fabs(x) < 2147483520.0f))
            continue;
        ASSERT_EQ(floorToInt(x), i32(std::floor(x))) << x;
        ASSERT_EQ(ceilToInt(x), i32(std::ceil(x))) << x;
    }
}

TEST(FloatBits, IsFiniteLooksAtTheExponent) {
    struct Case {
        f32 value;
        bool finite;
    };
    const Case cases[] = {{FLT_MAX, true}, {-FLT_MAX, true}, {kDenormMin, true}, {0.0f, true},
                          {kInf, false},   {-kInf, false},   {kNaN, false}};
    for (const Case& c : cases)
        for (u32 axis = 0; axis < 3; ++axis) {
            Vector3 v(1, 2, 3);
            // One non-finite component in any position must be enough to fail the whole vector.
            v[axis] = c.value;
            EXPECT_EQ(isFinite(v), c.finite) << c.value << " axis " << axis;
        }
}

TEST(Matrix3x4, FlushToZeroClearsTinyMagnitudes) {
    struct Case {
        f32 value;
        u32 expectedBits;
    };
    const Case cases[] = {
        {-1e-16f, 0},                                        // becomes +0
        {-0.0f, 0},
        {1e-15f, 0},                                         // just below the threshold float
        {floatFromBits(kFlushToZeroBits), kFlushToZeroBits},  // the threshold itself is kept
        {1e-14f, floatBits(1e-14f)},
        {-1e-14f, floatBits(-1e-14f)},
        {kNaN, floatBits(kNaN)},
        {-kInf, floatBits(-kInf)},
    };
    Matrix3x4 m;
    // Eight cases fill twelve elements, so elements 8 to 11 repeat cases 0 to 3.
    for (u32 i = 0; i < 12; ++i)
        m.m[i] = cases[i % std::size(cases)].value;
    m.flushToZero();
    // Bits are compared because NaN never equals itself and -0 would pass for +0.
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(floatBits(m.m[i]), cases[i % std::size(cases)].expectedBits) << i;
}

// Column get, set and length on both matrix kinds, over a matrix whose every element is
// distinct (element i holds i + 1), so a wrong stride or a transposed index shows.
TEST(Matrix3x4, ColumnsOfBothMatrixKinds) {
    Matrix3x4 a;
    Matrix4x4 b;
    for (u32 i = 0; i < 16; ++i) {
        // The 3x4 matrix has just 12 elements; writing on to 16 would run past its end.
        if (i < 12)
            a.m[i] = f32(i + 1);
        b.m[i] = f32(i + 1);
    }
    struct Case {
        u32 column;
        Vector3 of3x4;
        Vector4 of4x4;
    };
    const Case cases[] = {
        {0, {1, 5, 9}, {1, 5, 9, 13}},
        {1, {2, 6, 10}, {2, 6, 10, 14}},
        {2, {3, 7, 11}, {3, 7, 11, 15}},
        {3, {4, 8, 12}, {4, 8, 12, 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.column);
        EXPECT_EQ(a.getColumn(c.column), c.of3x4);
        EXPECT_EQ(getColumn(b, c.column), c.of4x4);
        EXPECT_FLOAT_EQ(a.columnLength(c.column), std::sqrt(dot(c.of3x4, c.of3x4)));
        // The 4x4 length includes the fourth element: column 0 gives sqrt(1 + 25 + 81 + 169) =
        // sqrt(276), against sqrt(107) for the 3x4.
        EXPECT_FLOAT_EQ(columnLength(b, c.column), std::sqrt(dot(c.of4x4, c.of4x4)));

        Matrix3x4 a2 = a;
        Matrix4x4 b2 = b;
        a2.setColumn(c.column, Vector3(-1, -2, -3));
        setColumn(b2, c.column, Vector4(-1, -2, -3, -4));
        for (u32 row = 0; row < 4; ++row)
            for (u32 col = 0; col < 4; ++col) {
                // The set column holds -(row + 1) and the rest must still match the untouched
                // copy, so a write that strays into a neighbouring column fails.
                const bool changed = col == c.column;
                if (row < 3) {
                    EXPECT_EQ(a2(row, col), changed ? -f32(row + 1) : a(row, col)) << row << "," << col;
                }
                EXPECT_EQ(b2[row * 4 + col], changed ? -f32(row + 1) : b[row * 4 + col]) << row << "," << col;
            }
    }
    // An affine 4x4's axis column has 0 in its last row: its length is the axis length.
    Matrix4x4 scaled;
    setIdentity(scaled);
    setColumn(scaled, 1, Vector4(0, 3, 4, 0));
    EXPECT_EQ(columnLength(scaled, 1), 5.0f);
}

TEST(VectorMath, InlineOperations) {
    EXPECT_EQ(cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_EQ(cross(Vector3(0, 1, 0), Vector3(1, 0, 0)), Vector3(0, 0, -1));
    // The expected value multiplies by the reciprocal because 3 * (1 / 5) in floats need not round
    // to the same value as 3 / 5.
    EXPECT_EQ(normalize(Vector3(0, 3, 4)), Vector3(0, 3.0f * (1.0f / 5.0f), 4.0f * (1.0f / 5.0f)));
    // A zero vector has no direction to scale, so it stays zero instead of becoming NaN through a
    // division by zero.
    EXPECT_EQ(setLength(Vector3(0, 0, 0), 5.0f), Vector3(0, 0, 0));
    EXPECT_EQ(setLength(Vector3(0, 0, -2), 5.0f), Vector3(0, 0, -5));
    Vector3 mid;
    // A quarter of the way: x = 0 + 0.25 * 4 = 1 and z = 4 - 0.25 * 4 = 3.
    lerp(mid, Vector3(0, 2, 4), Vector3(4, 2, 0), 0.25f);
    EXPECT_EQ(mid, Vector3(1, 2, 3));
    EXPECT_EQ(componentMin(Vector3(1, 5, -2), Vector3(2, 4, -3)), Vector3(1, 4, -3));
    EXPECT_EQ(transformPoint(Matrix3x4::identity(), Vector3(1, 2, 3)), Vector3(1, 2, 3));
}
