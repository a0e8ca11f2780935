/*
 * Checks the matrix functions against hand-worked values, against plain reference sums and by
 * multiplying inverses back to the identity. Matrices are stored row by row and act on column
 * vectors, with the translation in the fourth column. The product functions take the matrix that
 * is applied first as their first operand, so multiplyAffine(m, a, b) computes b times a. Exact
 * equality is demanded where the order of operations is fixed or the values are exact, and a
 * tolerance is used where rounding may differ.
 */
#include "kavroMatrixMath.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <vector>

using namespace Kavro;

namespace {

// Fills the matrix in storage order, so each group of four values is one row with its translation
// last. The list may hold at most 12 values.
Matrix3x4 rows(std::initializer_list<f32> values) {
    Matrix3x4 m;
    u32 i = 0;
    for (f32 v : values)
        m.m[i++] = v;
    return m;
}

// The same for up to 16 values; the last four are the bottom row, which is 0, 0, 0, 1 for an
// affine matrix.
Matrix4x4 rows4(std::initializer_list<f32> values) {
    Matrix4x4 m;
    u32 i = 0;
    for (f32 v : values)
        m.m[i++] = v;
    return m;
}

// Rotation about a unit axis by angle (radians), scaled per column and translated.
Matrix3x4 rigidScaled(Vector3 axis, f32 angle, Vector3 scale, Vector3 translation) {
    // The axis must have unit length, or the matrix built from these terms is not a rotation.
    f32 c = std::cos(angle), s = std::sin(angle), t = 1.0f - c;
    f32 x = axis.x, y = axis.y, z = axis.z;
    Matrix3x4 m = rows({t * x * x + c, t * x * y - s * z, t * x * z + s * y, translation.x,
                        t * x * y + s * z, t * y * y + c, t * y * z - s * x, translation.y,
                        t * x * z - s * y, t * y * z + s * x, t * z * z + c, translation.z});
    // Scaling the columns applies the scale before the rotation. The fourth column is left out, so
    // the translation is not scaled.
    for (u32 r = 0; r < 3; ++r)
        for (u32 k = 0; k < 3; ++k)
            m(r, k) = m(r, k) * scale[k];
    return m;
}

void expectNearIdentity(const Matrix3x4& m, f32 tolerance) {
    Matrix3x4 identity = Matrix3x4::identity();
    for (u32 i = 0; i < 12; ++i)
        EXPECT_NEAR(m.m[i], identity.m[i], tolerance) << i;
}

void expectNearIdentity(const Matrix4x4& m, f32 tolerance) {
    Matrix4x4 identity;
    setIdentity(identity);
    for (u32 i = 0; i < 16; ++i)
        EXPECT_NEAR(m.m[i], identity.m[i], tolerance) << i;
}

} // namespace

TEST(MatrixMath, MultiplyAffineAppliesTheFirstMatrixFirst) {
    Matrix3x4 translate = rows({1, 0, 0, 1, 0, 1, 0, 0, 0, 0, 1, 0});
    Matrix3x4 rotateZ = rows({0, -1, 0, 0, 1, 0, 0, 0, 0, 0, 1, 0});
    Matrix3x4 m;
    // The translation takes the origin to (1, 0, 0) and the quarter turn about z then takes that
    // to (0, 1, 0). In the opposite order the turn leaves the origin alone, and the result is (1,
    // 0, 0).
    multiplyAffine(m, translate, rotateZ);
    EXPECT_EQ(transformPoint(m, Vector3(0, 0, 0)), Vector3(0, 1, 0));
    EXPECT_EQ(transformPoint(m, Vector3(1, 0, 0)), Vector3(0, 2, 0));
    multiplyAffine(m, rotateZ, translate);
    EXPECT_EQ(transformPoint(m, Vector3(0, 0, 0)), Vector3(1, 0, 0));
    // The destination may be an operand.
    Matrix3x4 inPlace = translate;
    // This holds only if the operand's elements are read before the results overwrite them.
    multiplyAffine(inPlace, inPlace, rotateZ);
    EXPECT_EQ(transformPoint(inPlace, Vector3(0, 0, 0)), Vector3(0, 1, 0));
}

// The product's elements are the row-by-column sums taken left to right, bit for bit: the
// object store compares world boxes word by word, so every way of computing one must agree.
// Signed zeros stay as they are and non-finite elements spread only along their row/column.
TEST(MatrixMath, MultiplyAffineGivesTheSumsInOrderBitForBit) {
    const f32 inf = std::numeric_limits<f32>::infinity();
    const f32 nan = std::numeric_limits<f32>::quiet_NaN();
    std::mt19937 random(11);
    std::uniform_real_distribution<f32> value(-1e3f, 1e3f);
    // The first two pairs multiply negative zeros with the identity on either side. The third puts
    // infinities, a NaN and the denormal 1e-40f into the second operand.
    std::vector<std::pair<Matrix3x4, Matrix3x4>> cases = {
        {Matrix3x4::identity(), rows({-0.0f, 1, -0.0f, -0.0f, 2, -0.0f, 3, -0.0f, -0.0f, 4, -0.0f, 5})},
        {rows({-0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f, -0.0f}),
         Matrix3x4::identity()},
        {rows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12}), rows({inf, 0, 0, 1, 0, nan, 0, 2, 0, 0, 1e-40f, -inf})},
    };
    for (u32 i = 0; i < 64; ++i) {
        Matrix3x4 a, b;
        for (u32 k = 0; k < 12; ++k) {
            a.m[k] = value(random);
            b.m[k] = value(random);
        }
        cases.push_back({a, b});
    }
    for (const auto& [a, b] : cases) {
        Matrix3x4 product;
        multiplyAffine(product, a, b);
        for (u32 row = 0; row < 3; ++row)
            for (u32 column = 0; column < 4; ++column) {
                // The volatile variable rounds each partial sum to 32 bits and keeps the additions
                // in order, so the reference has no extra precision that the tested product lacks.
                volatile f32 sum = b(row, 0) * a(0, column);
                sum = sum + b(row, 1) * a(1, column);
                sum = sum + b(row, 2) * a(2, column);
                // The implied bottom row is 0, 0, 0, 1, so just the translation column gets a
                // fourth term. Adding a zero to the other columns would not be harmless, as -0 + 0
                // gives +0 and changes the bits.
                if (column == 3)
                    sum = sum + b(row, 3);
                const f32 expected = sum;
                // A NaN can carry different bits depending on how it arose, so here it is enough
                // that both are NaN.
                if (std::isnan(expected))
                    EXPECT_TRUE(std::isnan(product(row, column))) << row << ", " << column;
                else
                    EXPECT_EQ(floatBits(product(row, column)), floatBits(expected)) << row << ", " << column;
            }
    }
}

TEST(MatrixMath, InvertAffineInPlaceGivesIdentityProducts) {
    // The last case permutes the axes with scales from 1e-3 to 1e3 and has determinant -1, so it
    // mirrors as well.
    const Matrix3x4 cases[] = {
        Matrix3x4::identity(),
        rigidScaled(Vector3(0, 0, 1), 0.7f, Vector3(1, 1, 1), Vector3(10, -20, 30)),
        rigidScaled(normalize(Vector3(1, 2, 3)), 2.1f, Vector3(0.5f, 3, 7), Vector3(-4, 5, 1e3f)),
        rows({1, 0.5f, 0.25f, 1, 0, 2, -1, 2, 0.3f, 0, 4, 3}),  // sheared
        rows({0, 0, 1e-3f, 0, 0, 1e3f, 0, 5, 1, 0, 0, 0}),
    };
    for (const Matrix3x4& m : cases) {
        Matrix3x4 inv = m;
        // Source and destination are the same matrix, so this also checks that the inverse can be
        // computed in place.
        invertAffine(inv, inv);
        Matrix3x4 product;
        multiplyAffine(product, m, inv);
        // The tolerance leaves room for the translation of 1000, where neighbouring floats already
        // lie about 6e-5 apart.
        expectNearIdentity(product, 2e-4f);
        multiplyAffine(product, inv, m);
        expectNearIdentity(product, 2e-4f);
        Vector3 p(3, -7, 11);
        Vector3 back = transformPoint(inv, transformPoint(m, p));
        EXPECT_NEAR(back.x, p.x, 1e-3f);
        EXPECT_NEAR(back.y, p.y, 1e-3f);
        EXPECT_NEAR(back.z, p.z, 1e-3f);
    }
}

TEST(MatrixMath, InverseOfASingularMatrixIsNotFinite) {
    // The z axis is collapsed to zero, which makes the determinant 0. The failure shows in the
    // elements of the result, where a caller can find it with isFinite.
    Matrix3x4 flat = rows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0});
    Matrix3x4 inv;
    invertAffine(inv, flat);
    EXPECT_FALSE(isFinite(inv.getColumn(2)));
}

TEST(MatrixMath, InvertMatrix4x4GivesIdentityProducts) {
    // A perspective projection (row-major, acting on column vectors) and a dense matrix.
    const Matrix4x4 cases[] = {
        rows4({1.5f, 0, 0.1f, 0, 0, 2, -0.2f, 0, 0, 0, -1.002f, -0.2002f, 0, 0, -1, 0}),
        rows4({4, 1, 2, 3, 0.5f, 5, -1, 2, 1, -2, 6, 0.25f, 3, 1, 1, 7}),
        rows4({0, 1, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0, 0, 0, 1}),
    };
    for (const Matrix4x4& m : cases) {
        Matrix4x4 inv = m;
        invertMatrix4x4(inv, inv);
        Matrix4x4 product;
        multiplyMatrix4x4(product, m, inv);
        expectNearIdentity(product, 1e-5f);
        multiplyMatrix4x4(product, inv, m);
        expectNearIdentity(product, 1e-5f);
        Matrix4x4 general;
        // The third case has the bottom row 0, 0, 0, 1, so the general inverse is compared for an
        // affine matrix as well as for the two that are not.
        invertMatrix(general, m);
        for (u32 i = 0; i < 16; ++i)
            EXPECT_NEAR(general.m[i], inv.m[i], 1e-5f);
    }
}

TEST(MatrixMath, FourByFourFastPathsMatchTheGeneralProduct) {
    std::mt19937 rng(3);
    std::uniform_real_distribution<f32> value(-4.0f, 4.0f);
    for (u32 n = 0; n < 50; ++n) {
        Matrix4x4 a, b;
        for (u32 i = 0; i < 16; ++i) {
            a.m[i] = value(rng);
            b.m[i] = value(rng);
        }
        // The two remainders give all four mixes of operands: for n = 0 both are full matrices,
        // for 1 both are affine, for 2 just b is, and for 3 just a is.
        if (n % 2) {
            a.m[12] = a.m[13] = a.m[14] = 0.0f;
            a.m[15] = 1.0f;
        }
        if (n % 3) {
            b.m[12] = b.m[13] = b.m[14] = 0.0f;
            b.m[15] = 1.0f;
        }
        Matrix4x4 product;
        multiplyMatrix4x4(product, a, b);
        for (u32 i = 0; i < 4; ++i)
            for (u32 j = 0; j < 4; ++j) {
                f32 sum = 0.0f;
                for (u32 k = 0; k < 4; ++k)
                    sum = sum + b.m[i * 4 + k] * a.m[k * 4 + j];
                // Exact equality is possible because the terms a fast path can leave out are
                // products with 0 or 1, which do not change the value of the sum. The comparison
                // is by value, so zeros of either sign match.
                EXPECT_EQ(product.m[i * 4 + j], sum) << n << " " << i << "," << j;
            }
    }
}

TEST(MatrixMath, AffineFastPathOfTheGeneralInverse) {
    Matrix3x4 m = rigidScaled(normalize(Vector3(1, 1, 0)), 0.3f, Vector3(2, 2, 2), Vector3(1, 2, 3));
    Matrix4x4 m4;
    toMatrix4x4(m4, m);
    Matrix4x4 inv4;
    invertMatrix(inv4, m4);
    Matrix3x4 inv;
    invertAffine(inv, m);
    // For an affine input the general inverse must give the very values of invertAffine, not just
    // close ones. These 12 elements are the upper three rows; isAffine below covers the bottom
    // one.
    for (u32 i = 0; i < 12; ++i)
        EXPECT_EQ(inv4.m[i], inv.m[i]);
    EXPECT_TRUE(isAffine(inv4));
}

TEST(MatrixMath, UniformScaleWithinATenthOfAPercent) {
    struct Case {
        Vector3 scale;
        bool uniform;
    };
    // A z scale of 2.001 is 0.05% off and passes, while 2.01 is 0.5% off and fails. A mirrored
    // axis passes because its length is still 1, and a collapsed axis fails.
    const Case cases[] = {
        {{2, 2, 2}, true}, {{2, 2, 2.001f}, true}, {{2, 2, 2.01f}, false}, {{1, -1, 1}, true}, {{1, 0, 1}, false}};
    for (const Case& c : cases) {
        Matrix3x4 m = rigidScaled(normalize(Vector3(1, 2, 3)), 1.0f, c.scale, Vector3(5, 5, 5));
        EXPECT_EQ(isUniformScale(m), c.uniform) << c.scale.z;
        Matrix4x4 m4;
        toMatrix4x4(m4, m);
        EXPECT_EQ(isUniformScale(m4), c.uniform);
        // Element 14 lies in the bottom row, so the matrix is no longer affine and must be
        // rejected even when its scale is uniform.
        m4.m[14] = 0.5f;
        EXPECT_FALSE(isUniformScale(m4));
    }
}

TEST(MatrixMath, FourReciprocalsFromOneDivision) {
    f32 r[4];
    // The inputs are powers of two, so their products and reciprocals are exact and can be
    // compared without a tolerance.
    reciprocals4(r, 2.0f, 4.0f, 0.5f, -8.0f);
    EXPECT_EQ(r[0], 0.5f);
    EXPECT_EQ(r[1], 0.25f);
    EXPECT_EQ(r[2], 2.0f);
    EXPECT_EQ(r[3], -0.125f);
}

TEST(MatrixMath, FixedPointDivision) {
    struct Case {
        i32 a, b, quotient;
    };
    // The quotient has 16 fraction bits, that is a * 65536 / b: 3 / -2 gives -1.5 * 65536 =
    // -0x18000. 0x7FFF / 1 still fits in 32 bits, but 0x10000 / 1 would need 2^32 and is clamped
    // to the limit with the matching sign. Division by zero gives 0.
    const Case cases[] = {
        {1, 2, 0x8000},
        {3, -2, -0x18000},
        {0x7FFF, 1, 0x7FFF0000},
        {0x10000, 1, std::numeric_limits<i32>::max()},  // beyond 32 bits: saturated
        {-0x10000, -1, std::numeric_limits<i32>::max()},
        {-0x10000, 1, std::numeric_limits<i32>::min()},
        {5, 0, 0},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fixedDivide(c.a, c.b), c.quotient) << c.a << "/" << c.b;
}
