// Products and inverses of Matrix3x4 and row-major 4x4 matrices, in single precision.
// The inverses do not test for singular input: it gives infinite or NaN elements.
#pragma once

#include "kavroMatrix3x4.hpp"

namespace Kavro {

// Row-major 3x3 matrix, the linear part of a Matrix3x4.
struct Matrix3x3 {
    f32 m[9] = {};
};

// dst = the transform that applies a first and then b. dst may be a or b.
void multiplyAffine(Matrix3x4& dst, const Matrix3x4& a, const Matrix3x4& b);
// dst = the inverse of src (cofactors times one reciprocal of the determinant). dst may be src.
void invertAffine(Matrix3x4& dst, const Matrix3x4& src);
// dst = the general inverse of src by cofactors. dst may be src.
void invertMatrix4x4(Matrix4x4& dst, const Matrix4x4& src);

// The adjugate (transposed cofactors) of src; returns the determinant of src.
f32 adjoint3x3(Matrix3x3& dst, const Matrix3x3& src);
// The inverse of src; dst may be src.
void invert3x3(Matrix3x3& dst, const Matrix3x3& src);

// True when the last row is exactly (0, 0, 0, 1).
bool isAffine(const Matrix4x4& m);
// dst = the 4x4 transform that applies a first and then b; dst may be a or b. Skips the
// terms of a last row (0, 0, 0, 1).
void multiplyMatrix4x4(Matrix4x4& dst, const Matrix4x4& a, const Matrix4x4& b);
// invertAffine when the last row is (0, 0, 0, 1), otherwise invertMatrix4x4.
void invertMatrix(Matrix4x4& dst, const Matrix4x4& src);

// True when the squared lengths of the three axes agree within 0.1 %.
bool isUniformScale(const Matrix3x4& m);
// The same for a 4x4 matrix, which must also have the last row (0, 0, 0, 1).
bool isUniformScale(const Matrix4x4& m);

// out = (1/a, 1/b, 1/c, 1/d) from the one division 1/(a b c d).
void reciprocals4(f32* out, f32 a, f32 b, f32 c, f32 d);

// (a << 16) / b in 16.16 fixed point, through a 64-bit intermediate. Outside the
// contract, b = 0 gives 0 and a quotient beyond 32 bits saturates.
i32 fixedDivide(i32 a, i32 b);

} // namespace Kavro
