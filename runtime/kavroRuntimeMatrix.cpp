// Matrix operations of the visibility data runtime.
#include "kavroRuntimeMatrix.hpp"

#include <cstring>

namespace Kavro::Runtime {

Matrix4x4 toRuntimeMatrix(const Kavro::Matrix4x4& m) {
    Matrix4x4 r;
    std::memcpy(r.m, m.m, sizeof(r.m));
    return r;
}

Matrix4x4 toMatrix4x4(const Matrix3x4& m) {
    Matrix4x4 r;
    // Fills the first three rows; the new matrix starts at zero, so only the last element of the
    // fourth row remains to be set.
    std::memcpy(r.m, m.m, sizeof(m.m));
    r.m[15] = 1.0f;
    return r;
}

Matrix3x4 toMatrix3x4(const Matrix4x4& m) {
    Matrix3x4 r;
    // Drops the fourth row, so nothing is lost only when the matrix is affine; inverse checks that
    // before calling.
    std::memcpy(r.m, m.m, sizeof(r.m));
    return r;
}

Matrix4x4 product(const Matrix4x4& a, const Matrix4x4& b) {
    Matrix4x4 r = a;
    // With column vectors the result applies a first and then b.
    r.premultiply(b);
    return r;
}

void premultiply(Matrix4x4& target, const Matrix3x4& m) { target.premultiply(toMatrix4x4(m)); }

Matrix3x4 inverseAffine(const Matrix3x4& m) {
    // Cofactors of the first row, used twice: for the determinant and, divided by it, as the first
    // column of the inverse.
    f32 c00 = m[5] * m[10] - m[6] * m[9];
    f32 c01 = m[6] * m[8] - m[4] * m[10];
    f32 c02 = m[4] * m[9] - m[5] * m[8];
    f32 d = m[0] * c00 + m[1] * c01 + m[2] * c02;
    f32 inv = 1.0f / d;
    Matrix3x4 r;
    r[0] = c00 * inv;
    r[1] = (m[2] * m[9] - m[1] * m[10]) * inv;
    r[2] = (m[1] * m[6] - m[2] * m[5]) * inv;
    r[4] = c01 * inv;
    r[5] = (m[0] * m[10] - m[2] * m[8]) * inv;
    r[6] = (m[2] * m[4] - m[0] * m[6]) * inv;
    r[8] = c02 * inv;
    r[9] = (m[1] * m[8] - m[0] * m[9]) * inv;
    r[10] = (m[0] * m[5] - m[1] * m[4]) * inv;
    // Needs the finished 3 x 3 part of r. For a uniform scale of 2 with x translation 6, r[0] is
    // 0.5 and r[3] is -(0.5 * 6) = -3.
    for (u32 row = 0; row < 3; ++row)
        r[row * 4 + 3] = -(r[row * 4] * m[3] + r[row * 4 + 1] * m[7] + r[row * 4 + 2] * m[11]);
    return r;
}

template <typename M>
static M inverseByAdjugate(const M& m) {
    // The adjugate's first column holds the cofactors of the first row of m, so the loop below
    // gets the determinant without computing them again.
    M a = m.adjugate();
    f32 d = 0.0f;
    for (u32 j = 0; j < M::kCols; ++j)
        d += m.at(0, j) * a.at(j, 0);
    if (d != 1.0f)
        a.scale(1.0f / d);
    return a;
}

Matrix4x4 inverse(const Matrix4x4& m) {
    // The affine test is exact: a fourth row that is off by rounding takes the general path.
    if (m.isAffine())
        return toMatrix4x4(inverseAffine(toMatrix3x4(m)));
    return inverseByAdjugate(m);
}

Matrix3x3 inverse(const Matrix3x3& m) { return inverseByAdjugate(m); }
Matrix2x2 inverse(const Matrix2x2& m) { return inverseByAdjugate(m); }

Vector3 transformPoint(const Matrix3x4& m, const Vector3& p) {
    return {m[0] * p.x + m[1] * p.y + m[2] * p.z + m[3], m[4] * p.x + m[5] * p.y + m[6] * p.z + m[7],
            m[8] * p.x + m[9] * p.y + m[10] * p.z + m[11]};
}

Vector4 transform(const Matrix4x4& m, const Vector4& v) {
    Vector4 r;
    for (u32 i = 0; i < 4; ++i)
        r[i] = m.at(i, 0) * v.x + m.at(i, 1) * v.y + m.at(i, 2) * v.z + m.at(i, 3) * v.w;
    return r;
}

Vector3 transform(const Matrix3x3& m, const Vector3& v) {
    return {m[0] * v.x + m[1] * v.y + m[2] * v.z, m[3] * v.x + m[4] * v.y + m[5] * v.z,
            m[6] * v.x + m[7] * v.y + m[8] * v.z};
}

Vector2 transform(const Matrix2x2& m, const Vector2& v) { return {m[0] * v.x + m[1] * v.y, m[2] * v.x + m[3] * v.y}; }

// In these four forms the result is complete before it is assigned, so out may be the same object
// as the input vector.
void transformPoint(Vector3& out, const Vector3& p, const Matrix3x4& m) { out = transformPoint(m, p); }
void transform(Vector4& out, const Vector4& v, const Matrix4x4& m) { out = transform(m, v); }
void transform(Vector3& out, const Vector3& v, const Matrix3x3& m) { out = transform(m, v); }
void transform(Vector2& out, const Vector2& v, const Matrix2x2& m) { out = transform(m, v); }

Vector3 getTranslation(const Matrix4x4& m) { return {m[3], m[7], m[11]}; }

Matrix3x4 scaleColumns(const Matrix3x4& m, const Vector3& s) {
    Matrix3x4 r = m;
    for (u32 row = 0; row < 3; ++row)
        for (u32 col = 0; col < 3; ++col)
            r.at(row, col) *= s[col];
    return r;
}

Matrix4x4 rotationMatrix(const Vector3& axis, f32 radians) {
    Vector3 k = axis;
    // A zero axis stays zero and leaves only the cosine on the diagonal, so a rotation needs a
    // nonzero axis.
    k.setLength(1.0f);
    f32 c = cosF32(radians), s = sinF32(radians), t = 1.0f - c;
    Matrix4x4 r = Matrix4x4::identity();
    // A quarter turn about z has c near 0 and s = 1, giving r[1] = -1 and r[4] = 1: the x axis
    // turns to y.
    r[0] = c + t * k.x * k.x;
    r[1] = t * k.x * k.y - s * k.z;
    r[2] = t * k.x * k.z + s * k.y;
    r[4] = t * k.x * k.y + s * k.z;
    r[5] = c + t * k.y * k.y;
    r[6] = t * k.y * k.z - s * k.x;
    r[8] = t * k.x * k.z - s * k.y;
    r[9] = t * k.y * k.z + s * k.x;
    r[10] = c + t * k.z * k.z;
    return r;
}

Matrix3x4 rotationAboutY(f32 radians) {
    f32 c = cosF32(radians), s = sinF32(radians);
    Matrix3x4 r = Matrix3x4::identity();
    // Same sign convention as rotationMatrix about (0, 1, 0): a quarter turn takes z to x and x to
    // -z.
    r[0] = c;
    r[2] = s;
    r[8] = -s;
    r[10] = c;
    return r;
}

Matrix4x4 scaleMatrix(const Vector3& s) {
    Matrix4x4 r = Matrix4x4::identity();
    r[0] = s.x;
    r[5] = s.y;
    r[10] = s.z;
    return r;
}

Matrix4x4 perspectiveMatrix(f32 l, f32 r, f32 b, f32 t, f32 n, f32 f) {
    Matrix4x4 p;
    p[0] = 2.0f * n / (r - l);
    p[2] = -(r + l) / (r - l);
    p[5] = 2.0f * n / (t - b);
    p[6] = -(t + b) / (t - b);
    // Depth runs from -1 at n to 1 at f after the divide by w. With n = 1 and f = 3 these are 2
    // and -3: z = 1 gives -1 / 1, z = 3 gives 3 / 3. Equal bounds on an axis would divide by zero.
    p[10] = (f + n) / (f - n);
    p[11] = -2.0f * f * n / (f - n);
    // Copies z into w, so the view looks along positive z.
    p[14] = 1.0f;
    return p;
}

Matrix4x4 orthographicMatrix(f32 l, f32 r, f32 b, f32 t, f32 n, f32 f) {
    Matrix4x4 p;
    p[0] = 2.0f / (r - l);
    p[3] = -(r + l) / (r - l);
    p[5] = 2.0f / (t - b);
    p[7] = -(t + b) / (t - b);
    // Depth is linear here: n = 1 and f = 3 give 1 and -2, taking z = 1 to -1 and z = 3 to 1.
    p[10] = 2.0f / (f - n);
    p[11] = -(f + n) / (f - n);
    p[15] = 1.0f;
    return p;
}

} // namespace Kavro::Runtime
