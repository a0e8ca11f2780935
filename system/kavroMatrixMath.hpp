// Products and inverses of Matrix3x4 and row-major 4x4 matrices, in single precision.
// The inverses do not test for singular input: it gives infinite or NaN elements.
#pragma once

#include "kavroMatrix3x4.hpp"

#include <emmintrin.h>

namespace Kavro {

// Row-major 3x3 matrix, the linear part of a Matrix3x4.
struct Matrix3x3 {
    f32 m[9] = {};
};

// The rows of a Matrix3x4 in SSE registers.
struct AffineRows {
    __m128 row[3];

    static AffineRows load(const Matrix3x4& m) {
        return {{_mm_loadu_ps(m.m), _mm_loadu_ps(m.m + 4), _mm_loadu_ps(m.m + 8)}};
    }
    void store(Matrix3x4& m) const {
        _mm_storeu_ps(m.m, row[0]);
        _mm_storeu_ps(m.m + 4, row[1]);
        _mm_storeu_ps(m.m + 8, row[2]);
    }
};

// Row i of the transform that applies a first and then b, for bRow = row i of b:
// b(i,0) a.row0 + b(i,1) a.row1 + b(i,2) a.row2, plus b(i,3) in column 3. The scalar sums
// lane by lane, in the same order, so the same bits.
inline __m128 affineProductRow(const AffineRows& a, __m128 bRow) {
    // Only column 3 takes the translation: adding 0 to the others would turn -0 into +0.
    const __m128 column3 = _mm_castsi128_ps(_mm_set_epi32(-1, 0, 0, 0));
    const __m128 x = _mm_shuffle_ps(bRow, bRow, _MM_SHUFFLE(0, 0, 0, 0));
    const __m128 y = _mm_shuffle_ps(bRow, bRow, _MM_SHUFFLE(1, 1, 1, 1));
    const __m128 z = _mm_shuffle_ps(bRow, bRow, _MM_SHUFFLE(2, 2, 2, 2));
    const __m128 t = _mm_shuffle_ps(bRow, bRow, _MM_SHUFFLE(3, 3, 3, 3));
    const __m128 sum =
        _mm_add_ps(_mm_add_ps(_mm_mul_ps(x, a.row[0]), _mm_mul_ps(y, a.row[1])), _mm_mul_ps(z, a.row[2]));
    const __m128 translated = _mm_add_ps(sum, t);
    return _mm_or_ps(_mm_andnot_ps(column3, sum), _mm_and_ps(column3, translated));
}

// The transform that applies a first and then b.
inline AffineRows multiplyAffine(const AffineRows& a, const AffineRows& b) {
    return {{affineProductRow(a, b.row[0]), affineProductRow(a, b.row[1]), affineProductRow(a, b.row[2])}};
}

// dst = the transform that applies a first and then b. dst may be a or b.
inline void multiplyAffine(Matrix3x4& dst, const Matrix3x4& a, const Matrix3x4& b) {
    multiplyAffine(AffineRows::load(a), AffineRows::load(b)).store(dst);
}

// Whether two rows hold the same four bit patterns.
inline bool equalRowBits(__m128 a, __m128 b) {
    return _mm_movemask_epi8(_mm_cmpeq_epi32(_mm_castps_si128(a), _mm_castps_si128(b))) == 0xFFFF;
}

// Whether two matrices hold the same twelve bit patterns (equalWords of their elements).
inline bool equalMatrixBits(const AffineRows& a, const AffineRows& b) {
    const __m128i r0 = _mm_cmpeq_epi32(_mm_castps_si128(a.row[0]), _mm_castps_si128(b.row[0]));
    const __m128i r1 = _mm_cmpeq_epi32(_mm_castps_si128(a.row[1]), _mm_castps_si128(b.row[1]));
    const __m128i r2 = _mm_cmpeq_epi32(_mm_castps_si128(a.row[2]), _mm_castps_si128(b.row[2]));
    return _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(r0, r1), r2)) == 0xFFFF;
}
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
