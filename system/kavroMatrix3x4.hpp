// The library's affine transform and oriented-box form, with the small inline operations
// on it and on row-major 4x4 matrices.
#pragma once

#include "kavroFloatBits.hpp"
#include "kavroMatrix.hpp"
#include "kavroVectorMath.hpp"

#include <cstring>

namespace Kavro {

inline constexpr u32 kMatrix3x4Elements = 12;
// Magnitudes below this float (about 1e-15) are flushed to zero.
inline constexpr u32 kFlushToZeroBits = 0x26901D7Eu;

// Three rows of four: x' = m0 x + m1 y + m2 z + m3, and so on; translation in elements
// 3, 7 and 11. As an oriented box: columns 0 to 2 are the axes scaled by the
// half-extents, column 3 the centre.
struct Matrix3x4 {
    f32 m[kMatrix3x4Elements] = {};

    f32 operator()(u32 row, u32 column) const { return m[row * 4 + column]; }
    f32& operator()(u32 row, u32 column) { return m[row * 4 + column]; }

    static Matrix3x4 identity() {
        Matrix3x4 r;
        r.m[0] = r.m[5] = r.m[10] = 1.0f;
        return r;
    }

    void get(f32* out) const { std::memcpy(out, m, sizeof(m)); }
    void set(const f32* in) { std::memcpy(m, in, sizeof(m)); }

    Vector3 getColumn(u32 column) const { return {m[column], m[4 + column], m[8 + column]}; }
    void setColumn(u32 column, const Vector3& v) {
        m[column] = v.x;
        m[4 + column] = v.y;
        m[8 + column] = v.z;
    }
    f32 columnLength(u32 column) const { return length(getColumn(column)); }

    // Every element whose magnitude is below kFlushToZeroBits becomes +0.
    void flushToZero() {
        for (f32& e : m)
            if ((floatBits(e) & kFloatMagnitudeBits) < kFlushToZeroBits)
                e = 0.0f;
    }
};

// x' = row . (x, y, z, 1).
inline Vector3 transformPoint(const Matrix3x4& t, const Vector3& p) {
    const f32* m = t.m;
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

inline void setIdentity(Matrix4x4& dst) {
    dst = Matrix4x4();
    dst.m[0] = dst.m[5] = dst.m[10] = dst.m[15] = 1.0f;
}

// Columns of a row-major 4x4: column c is (m[c], m[4 + c], m[8 + c], m[12 + c]).
inline Vector4 getColumn(const Matrix4x4& a, u32 column) {
    return {a.m[column], a.m[4 + column], a.m[8 + column], a.m[12 + column]};
}
inline void setColumn(Matrix4x4& a, u32 column, const Vector4& v) {
    a.m[column] = v.x;
    a.m[4 + column] = v.y;
    a.m[8 + column] = v.z;
    a.m[12 + column] = v.w;
}
// Length of all four components (of an affine matrix's axis columns, whose last is 0, the
// axis length).
inline f32 columnLength(const Matrix4x4& a, u32 column) {
    Vector4 c = getColumn(a, column);
    return std::sqrt(dot(c, c));
}

inline void transpose(Matrix4x4& a) {
    for (u32 i = 0; i < 4; ++i)
        for (u32 j = i + 1; j < 4; ++j) {
            f32 t = a.m[i * 4 + j];
            a.m[i * 4 + j] = a.m[j * 4 + i];
            a.m[j * 4 + i] = t;
        }
}

// The 12 floats followed by the row (0, 0, 0, 1).
inline void toMatrix4x4(Matrix4x4& dst, const Matrix3x4& src) {
    std::memcpy(dst.m, src.m, sizeof(src.m));
    dst.m[12] = dst.m[13] = dst.m[14] = 0.0f;
    dst.m[15] = 1.0f;
}

// The first three rows.
inline void fromMatrix4x4(Matrix3x4& dst, const Matrix4x4& src) { std::memcpy(dst.m, src.m, sizeof(dst.m)); }

// (x', y', z', w') = M (x, y, z, 1), returned divided by w'.
inline Vector3 transformProjective(const Matrix4x4& t, const Vector3& p) {
    const f32* m = t.m;
    f32 x = m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3];
    f32 y = m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7];
    f32 z = m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11];
    f32 w = m[12] * p.x + m[13] * p.y + m[14] * p.z + m[15];
    return {x / w, y / w, z / w};
}

// Word-by-word equality of two blocks of count 32-bit words (bit patterns, not values).
inline bool equalWords(const void* a, const void* b, size_t count) {
    return std::memcmp(a, b, count * sizeof(u32)) == 0;
}

static_assert(sizeof(Matrix3x4) == 48);

} // namespace Kavro
