/*
 * Inverts and multiplies matrices, tests their shape, and does small scalar divisions. The 3x3
 * adjoint feeds the 3x3 inverse, which in turn feeds the affine inverse; invertMatrix chooses
 * between that path and the full 4x4 one by the last row. Matrix results are finished in locals
 * before dst is written, so dst may be a source. The inverses need a nonzero determinant.
 */
#include "kavroMatrixMath.hpp"

namespace Kavro {

namespace {

constexpr f32 kUniformScaleTolerance = 0.001f;
constexpr u32 kFixedPointShift = 16;

Matrix3x3 linearPart(const Matrix3x4& a) {
    Matrix3x3 r;
    for (u32 i = 0; i < 3; ++i)
        for (u32 j = 0; j < 3; ++j)
            r.m[i * 3 + j] = a(i, j);
    return r;
}

} // namespace

// Builds the transposed cofactors, so src times dst is the determinant times the identity. The
// determinant is row 0 of src times column 0 of the result. For diag(2, 4, 5) the result is
// diag(20, 10, 8) and the determinant 40; invert3x3 then gets diag(0.5, 0.25, 0.2).
f32 adjoint3x3(Matrix3x3& dst, const Matrix3x3& src) {
    const f32* a = src.m;
    Matrix3x3 r;
    r.m[0] = a[4] * a[8] - a[5] * a[7];
    r.m[1] = a[2] * a[7] - a[1] * a[8];
    r.m[2] = a[1] * a[5] - a[2] * a[4];
    r.m[3] = a[5] * a[6] - a[3] * a[8];
    r.m[4] = a[0] * a[8] - a[2] * a[6];
    r.m[5] = a[2] * a[3] - a[0] * a[5];
    r.m[6] = a[3] * a[7] - a[4] * a[6];
    r.m[7] = a[1] * a[6] - a[0] * a[7];
    r.m[8] = a[0] * a[4] - a[1] * a[3];
    f32 determinant = a[0] * r.m[0] + a[1] * r.m[3] + a[2] * r.m[6];
    dst = r;
    return determinant;
}

void invert3x3(Matrix3x3& dst, const Matrix3x3& src) {
    Matrix3x3 adjoint;
    f32 scale = 1.0f / adjoint3x3(adjoint, src);
    for (u32 k = 0; k < 9; ++k)
        dst.m[k] = adjoint.m[k] * scale;
}

void invertAffine(Matrix3x4& dst, const Matrix3x4& src) {
    Matrix3x3 inverse;
    invert3x3(inverse, linearPart(src));
    const f32* i = inverse.m;
    f32 tx = src(0, 3), ty = src(1, 3), tz = src(2, 3);
    Matrix3x4 r;
    for (u32 row = 0; row < 3; ++row) {
        r(row, 0) = i[row * 3];
        r(row, 1) = i[row * 3 + 1];
        r(row, 2) = i[row * 3 + 2];
        // The inverse must undo the translation after the linear part: a scale of 2 with
        // translation 6 gives 0.5 and -3.
        r(row, 3) = -(i[row * 3] * tx + i[row * 3 + 1] * ty + i[row * 3 + 2] * tz);
    }
    dst = r;
}

void invertMatrix4x4(Matrix4x4& dst, const Matrix4x4& src) {
    auto m = [&src](u32 row, u32 column) { return src.m[row * 4 + column]; };
    // 2x2 minors of the top two rows (s) and of the bottom two rows (c).
    f32 s0 = m(0, 0) * m(1, 1) - m(1, 0) * m(0, 1);
    f32 s1 = m(0, 0) * m(1, 2) - m(1, 0) * m(0, 2);
    f32 s2 = m(0, 0) * m(1, 3) - m(1, 0) * m(0, 3);
    f32 s3 = m(0, 1) * m(1, 2) - m(1, 1) * m(0, 2);
    f32 s4 = m(0, 1) * m(1, 3) - m(1, 1) * m(0, 3);
    f32 s5 = m(0, 2) * m(1, 3) - m(1, 2) * m(0, 3);
    f32 c0 = m(2, 0) * m(3, 1) - m(3, 0) * m(2, 1);
    f32 c1 = m(2, 0) * m(3, 2) - m(3, 0) * m(2, 2);
    f32 c2 = m(2, 0) * m(3, 3) - m(3, 0) * m(2, 3);
    f32 c3 = m(2, 1) * m(3, 2) - m(3, 1) * m(2, 2);
    f32 c4 = m(2, 1) * m(3, 3) - m(3, 1) * m(2, 3);
    f32 c5 = m(2, 2) * m(3, 3) - m(3, 2) * m(2, 3);
    // Each product pairs a minor of the top rows with the bottom minor of the two other columns:
    // s0 uses columns 0 and 1, c5 columns 2 and 3.
    f32 determinant = s0 * c5 - s1 * c4 + s2 * c3 + s3 * c2 - s4 * c1 + s5 * c0;
    f32 k = 1.0f / determinant;
    f32 r[16] = {
        (m(1, 1) * c5 - m(1, 2) * c4 + m(1, 3) * c3) * k,  (-m(0, 1) * c5 + m(0, 2) * c4 - m(0, 3) * c3) * k,
        (m(3, 1) * s5 - m(3, 2) * s4 + m(3, 3) * s3) * k,  (-m(2, 1) * s5 + m(2, 2) * s4 - m(2, 3) * s3) * k,
        (-m(1, 0) * c5 + m(1, 2) * c2 - m(1, 3) * c1) * k, (m(0, 0) * c5 - m(0, 2) * c2 + m(0, 3) * c1) * k,
        (-m(3, 0) * s5 + m(3, 2) * s2 - m(3, 3) * s1) * k, (m(2, 0) * s5 - m(2, 2) * s2 + m(2, 3) * s1) * k,
        (m(1, 0) * c4 - m(1, 1) * c2 + m(1, 3) * c0) * k,  (-m(0, 0) * c4 + m(0, 1) * c2 - m(0, 3) * c0) * k,
        (m(3, 0) * s4 - m(3, 1) * s2 + m(3, 3) * s0) * k,  (-m(2, 0) * s4 + m(2, 1) * s2 - m(2, 3) * s0) * k,
        (-m(1, 0) * c3 + m(1, 1) * c1 - m(1, 2) * c0) * k, (m(0, 0) * c3 - m(0, 1) * c1 + m(0, 2) * c0) * k,
        (-m(3, 0) * s3 + m(3, 1) * s1 - m(3, 2) * s0) * k, (m(2, 0) * s3 - m(2, 1) * s1 + m(2, 2) * s0) * k,
    };
    std::memcpy(dst.m, r, sizeof(r));
}

// The comparison is exact, so a last row that is off by rounding takes the general path.
bool isAffine(const Matrix4x4& m) {
    return m.m[12] == 0.0f && m.m[13] == 0.0f && m.m[14] == 0.0f && m.m[15] == 1.0f;
}

// Computes b times a, so with column vectors a acts first: a translation by 5 in a and a scale of
// 2 in b give a translation of 10.
void multiplyMatrix4x4(Matrix4x4& dst, const Matrix4x4& a, const Matrix4x4& b) {
    auto at = [](const Matrix4x4& x, u32 row, u32 column) { return x.m[row * 4 + column]; };
    bool aAffine = isAffine(a);
    bool bAffine = isAffine(b);
    Matrix4x4 r;
    u32 rows = bAffine ? 3 : 4;
    for (u32 i = 0; i < rows; ++i)
        for (u32 j = 0; j < 4; ++j) {
            f32 sum = at(b, i, 0) * at(a, 0, j) + at(b, i, 1) * at(a, 1, j) + at(b, i, 2) * at(a, 2, j);
            // An affine a has the last row (0, 0, 0, 1), so the fourth term is zero except in
            // column 3, where it is b's translation.
            if (!aAffine)
                sum = sum + at(b, i, 3) * at(a, 3, j);
            else if (j == 3)
                sum = sum + at(b, i, 3);
            r.m[i * 4 + j] = sum;
        }
    // An affine b passes a's last row through unchanged.
    if (bAffine)
        for (u32 j = 0; j < 4; ++j)
            r.m[12 + j] = a.m[12 + j];
    dst = r;
}

void invertMatrix(Matrix4x4& dst, const Matrix4x4& src) {
    if (!isAffine(src)) {
        invertMatrix4x4(dst, src);
        return;
    }
    Matrix3x4 affine;
    fromMatrix4x4(affine, src);
    invertAffine(affine, affine);
    toMatrix4x4(dst, affine);
}

// Compares squared axis lengths, so the tolerance allows about 0.05% between the lengths: 1 and
// 1.0004 pass, 1 and 1.001 do not. Angles between the axes are not tested, and an all-zero linear
// part passes.
bool isUniformScale(const Matrix3x4& m) {
    f32 a = lengthSquared(m.getColumn(0));
    f32 b = lengthSquared(m.getColumn(1));
    f32 c = lengthSquared(m.getColumn(2));
    f32 lo = a < b ? (a < c ? a : c) : (b < c ? b : c);
    f32 hi = a > b ? (a > c ? a : c) : (b > c ? b : c);
    return hi - lo <= hi * kUniformScaleTolerance;
}

bool isUniformScale(const Matrix4x4& m) {
    if (!isAffine(m))
        return false;
    Matrix3x4 affine;
    fromMatrix4x4(affine, m);
    return isUniformScale(affine);
}

// Gets four reciprocals from one division by multiplying the other three inputs back in. For 2, 4,
// 5, 10, r is 1/400 and out[0] is 4 * 50 / 400 = 0.5. One zero input spoils the other results too,
// so all four must be nonzero.
void reciprocals4(f32* out, f32 a, f32 b, f32 c, f32 d) {
    f32 ab = a * b;
    f32 cd = c * d;
    f32 r = 1.0f / (ab * cd);
    out[0] = r * b * cd;
    out[1] = r * a * cd;
    out[2] = r * ab * d;
    out[3] = r * ab * c;
}

// Returns a / b with 16 fraction bits, cut toward zero: 3 / 2 gives 98304. The 64-bit product
// cannot overflow, but 40000 / 1 gives 2621440000, beyond i32, hence saturateToInt.
i32 fixedDivide(i32 a, i32 b) {
    if (b == 0)
        return 0;
    return saturateToInt((i64(a) * (i64(1) << kFixedPointShift)) / b);
}

} // namespace Kavro
