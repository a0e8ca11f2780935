// The visibility data runtime's matrices: floats in rows acting on column vectors, the
// translation of an affine matrix in elements 3, 7 and 11. One template serves the four
// shapes; the shape-specific operations are constrained members.
#pragma once

#include "kavroMatrix.hpp"
#include "kavroRuntimeVector.hpp"

namespace Kavro::Runtime {

inline constexpr f32 kUniformScaleTolerance = 0.0001f;
inline constexpr f32 kFlushToZeroLimit = 1e-15f;

template <u32 Rows, u32 Cols>
struct Matrix {
    static constexpr u32 kRows = Rows;
    static constexpr u32 kCols = Cols;
    static constexpr bool kSquare = Rows == Cols;

    f32 m[Rows * Cols] = {};

    constexpr Matrix() = default;
    constexpr f32 operator[](u32 i) const { return m[i]; }
    constexpr f32& operator[](u32 i) { return m[i]; }
    constexpr f32 at(u32 row, u32 col) const { return m[row * Cols + col]; }
    constexpr f32& at(u32 row, u32 col) { return m[row * Cols + col]; }
    constexpr bool operator==(const Matrix&) const = default;

    static constexpr Matrix zero() { return Matrix(); }
    // Ones on the leading diagonal (for a 3 x 4, the identity transform).
    static constexpr Matrix identity() {
        Matrix r;
        for (u32 i = 0; i < Rows && i < Cols; ++i)
            r.at(i, i) = 1.0f;
        return r;
    }
    void setIdentity() { *this = identity(); }

    // Row and column access; a column of a 3 x 4 has three entries (column 3 is the translation).
    void getRow(u32 row, f32* out) const {
        for (u32 c = 0; c < Cols; ++c)
            out[c] = at(row, c);
    }
    void getColumn(u32 col, f32* out) const {
        for (u32 r = 0; r < Rows; ++r)
            out[r] = at(r, col);
    }
    void setColumn(u32 col, const f32* in) {
        for (u32 r = 0; r < Rows; ++r)
            at(r, col) = in[r];
    }
    // Length of column col over its first n rows.
    f32 columnLength(u32 col, u32 n = Rows) const {
        f32 sum = 0.0f;
        for (u32 r = 0; r < n; ++r)
            sum += at(r, col) * at(r, col);
        return sqrtF32(sum);
    }
    // Largest column length of the leading linear part (3 x 3 for the 4 x 4 and 3 x 4 forms).
    f32 maxColumnLength() const {
        constexpr u32 n = Rows < 3 ? Rows : 3;
        f32 best = 0.0f;
        for (u32 c = 0; c < n; ++c)
            best = columnLength(c, n) > best ? columnLength(c, n) : best;
        return best;
    }
    // Whether the columns of the leading linear part have one length, within the tolerance.
    bool hasUniformScale() const {
        if constexpr (Rows == 4) {
            if (!isAffine())
                return false;
        }
        constexpr u32 n = Rows < 3 ? Rows : 3;
        f32 first = columnLength(0, n);
        for (u32 c = 1; c < n; ++c) {
            f32 diff = columnLength(c, n) - first;
            if ((diff < 0.0f ? -diff : diff) > kUniformScaleTolerance * first)
                return false;
        }
        return true;
    }
    void scale(f32 s) {
        for (f32& v : m)
            v *= s;
    }
    void flushToZero() {
        for (f32& v : m)
            if (v <= kFlushToZeroLimit && v >= -kFlushToZeroLimit)
                v = 0.0f;
    }

    // this = a x this, for square matrices, and for a 3 x 4 as affine 4 x 4 forms.
    void premultiply(const Matrix& a) {
        Matrix r;
        for (u32 i = 0; i < Rows; ++i)
            for (u32 j = 0; j < Cols; ++j) {
                f32 sum = 0.0f;
                for (u32 k = 0; k < Rows; ++k)
                    sum += a.at(i, k) * at(k, j);
                if (!kSquare && j == Cols - 1)
                    sum += a.at(i, Cols - 1);
                r.at(i, j) = sum;
            }
        *this = r;
    }

    void transpose()
        requires kSquare
    {
        *this = transposed(*this);
    }
    static Matrix transposed(const Matrix& a)
        requires kSquare
    {
        Matrix r;
        for (u32 i = 0; i < Rows; ++i)
            for (u32 j = 0; j < Cols; ++j)
                r.at(j, i) = a.at(i, j);
        return r;
    }
    void setTransposed(const Matrix& a)
        requires kSquare
    {
        *this = transposed(a);
    }

    bool isAffine() const
        requires(Rows == 4 && Cols == 4)
    {
        return m[12] == 0.0f && m[13] == 0.0f && m[14] == 0.0f && m[15] == 1.0f;
    }

    // Cofactor of element (row, col): the signed determinant of the matrix without them.
    f32 cofactor(u32 row, u32 col) const
        requires kSquare
    {
        Matrix<Rows - 1, Cols - 1> minor;
        u32 k = 0;
        for (u32 i = 0; i < Rows; ++i)
            for (u32 j = 0; j < Cols; ++j)
                if (i != row && j != col)
                    minor.m[k++] = at(i, j);
        f32 d = minor.determinant();
        return ((row + col) & 1) ? -d : d;
    }
    f32 determinant() const
        requires kSquare
    {
        if constexpr (Rows == 1) {
            return m[0];
        } else {
            f32 d = 0.0f;
            for (u32 j = 0; j < Cols; ++j)
                d += at(0, j) * cofactor(0, j);
            return d;
        }
    }
    Matrix adjugate() const
        requires kSquare
    {
        Matrix r;
        for (u32 i = 0; i < Rows; ++i)
            for (u32 j = 0; j < Cols; ++j)
                r.at(j, i) = cofactor(i, j);
        return r;
    }
};

using Matrix2x2 = Matrix<2, 2>;
using Matrix3x3 = Matrix<3, 3>;
using Matrix3x4 = Matrix<3, 4>;
using Matrix4x4 = Matrix<4, 4>;

static_assert(sizeof(Matrix2x2) == 16 && sizeof(Matrix3x3) == 36 && sizeof(Matrix3x4) == 48 &&
              sizeof(Matrix4x4) == 64);

// Conversions from the exported interface's host matrix (same layout, rows).
Matrix4x4 toRuntimeMatrix(const Kavro::Matrix4x4& m);
// The 4 x 4 affine form of a 3 x 4 (fourth row 0, 0, 0, 1).
Matrix4x4 toMatrix4x4(const Matrix3x4& m);
Matrix3x4 toMatrix3x4(const Matrix4x4& m);

// b x a: a copy of a, pre-multiplied by b.
Matrix4x4 product(const Matrix4x4& a, const Matrix4x4& b);
// this = m x this with m taken as affine 4 x 4 (fourth row 0, 0, 0, 1).
void premultiply(Matrix4x4& target, const Matrix3x4& m);

// Inverse of an affine transform: left part through its cofactors, translation -(R^-1 t).
Matrix3x4 inverseAffine(const Matrix3x4& m);
// Affine matrices go through inverseAffine; others through the adjugate, unscaled when the
// determinant is exactly 1. A singular matrix gives infinities or NaNs, as the queries'
// masked floating-point exceptions allow.
Matrix4x4 inverse(const Matrix4x4& m);
Matrix3x3 inverse(const Matrix3x3& m);
Matrix2x2 inverse(const Matrix2x2& m);

Vector3 transformPoint(const Matrix3x4& m, const Vector3& p);
Vector4 transform(const Matrix4x4& m, const Vector4& v);
Vector3 transform(const Matrix3x3& m, const Vector3& v);
Vector2 transform(const Matrix2x2& m, const Vector2& v);
// The same transforms in the (out, vector, matrix) form.
void transformPoint(Vector3& out, const Vector3& p, const Matrix3x4& m);
void transform(Vector4& out, const Vector4& v, const Matrix4x4& m);
void transform(Vector3& out, const Vector3& v, const Matrix3x3& m);
void transform(Vector2& out, const Vector2& v, const Matrix2x2& m);

Vector3 getTranslation(const Matrix4x4& m);
Matrix3x4 scaleColumns(const Matrix3x4& m, const Vector3& s);

// Builders. A rotation about an axis (normalised unless zero) by an angle in radians.
Matrix4x4 rotationMatrix(const Vector3& axis, f32 radians);
Matrix3x4 rotationAboutY(f32 radians);
Matrix4x4 scaleMatrix(const Vector3& s);
Matrix4x4 perspectiveMatrix(f32 left, f32 right, f32 bottom, f32 top, f32 near, f32 far);
// Orthographic projection with the fourth row (0, 0, 0, 1), so that w stays 1.
Matrix4x4 orthographicMatrix(f32 left, f32 right, f32 bottom, f32 top, f32 near, f32 far);

} // namespace Kavro::Runtime
