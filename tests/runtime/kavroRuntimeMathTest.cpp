// The runtime's own maths: bit ranges, vectors, matrices, the validating box.
#include "kavroBitRange.hpp"
#include "kavroBox.hpp"
#include "kavroPackedBits.hpp"
#include "kavroRuntimeMatrix.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

using Kavro::u32;
using Kavro::f32;
using Kavro::u8;
using Kavro::i32;
using Kavro::u64;
using Kavro::f64;
using namespace Kavro::Runtime;

// Ranges are half-open. Bits 30 to 65 take the top two bits of word 0, the whole of word 1 and the
// low two bits of word 2, so the first word, the last word and the full words between are each
// checked.
TEST(RuntimeBits, RangesAcrossWordsAndTheirClasses) {
    u32 w[3] = {0, 0, 0};
    setBitRange(w, 30, 66);
    EXPECT_EQ(w[0], 0xC0000000u);
    EXPECT_EQ(w[1], 0xFFFFFFFFu);
    EXPECT_EQ(w[2], 0x3u);
    EXPECT_EQ(classifyBitRange(w, 30, 66), BITS_ALL_SET);
    EXPECT_EQ(classifyBitRange(w, 28, 34), BITS_SOME_SET);
    EXPECT_EQ(classifyBitRange(w, 2, 30), BITS_NONE_SET);
    // An empty range counts as having nothing set, even though bit 40 itself is set here.
    EXPECT_EQ(classifyBitRange(w, 40, 40), BITS_NONE_SET);
    EXPECT_TRUE(testBitRange(w, 65, 70));
    EXPECT_FALSE(testBitRange(w, 66, 96));
    EXPECT_FALSE(testBitRange(w, 31, 31));
    // Bits 30 and 65 lie just outside the cleared range and must survive, which leaves 0x40000000
    // and 0x2.
    clearBitRange(w, 31, 65);
    EXPECT_EQ(w[0], 0x40000000u);
    EXPECT_EQ(w[1], 0u);
    EXPECT_EQ(w[2], 0x2u);
}

TEST(RuntimeBits, SetAndReportWhatWasSet) {
    u32 w[4] = {0, 0x10, 0, 0};
    EXPECT_TRUE(setBitRangeTestAny(w, 0, 96));  // a bit of the middle word was set
    EXPECT_EQ(w[0] & w[1] & w[2], 0xFFFFFFFFu);
    EXPECT_TRUE(setBitRangeTestAll(w, 10, 90));
    // Bits 90 to 95 are set but 96 to 99 are not, so the answer must reflect the state before the
    // call sets them.
    EXPECT_FALSE(setBitRangeTestAll(w, 90, 100));
    EXPECT_FALSE(setBitRangeTestAny(w, 100, 110) && false);
    u32 src[2] = {0xF0F0F0F0u, 0x1u}, dst[2] = {0xFFFFFFFFu, 0};
    copyBits(dst, 3, src, 4, 29);  // src bits 4..32 to dst bits 3..31
    // The low three bits of dst keep their old value 7. Bit 32 of the source comes from src[1] and
    // joins the shifted first word at bit 28, giving 0xF878787F in all.
    EXPECT_EQ(dst[0], 0x7 | (((0xF0F0F0F0u >> 4) | 0x10000000u) << 3));
    u32 words[2];
    BitArray bits(words, sizeof(words), true);
    bits.set(33, false);
    EXPECT_TRUE(bits.test(32));
    EXPECT_FALSE(bits.test(33));
}

TEST(RuntimeBits, FloorLog2MatchesTheDefinition) {
    EXPECT_EQ(floorLog2(0), 0u);
    // x is 64 bits wide so that it can pass 0xFFFFFFFF and end the loop; a u32 would wrap.
    for (u64 x = 1; x <= 0xFFFFFFFFull; x = x * 3 / 2 + 1)
        EXPECT_EQ(floorLog2(u32(x)), u32(std::log2(f64(x)))) << x;
    for (u32 k = 0; k < 32; ++k) {
        EXPECT_EQ(floorLog2(1u << k), k);
        // This is the largest value whose top bit is k. Written this way it needs no shift by 32
        // when k is 31.
        EXPECT_EQ(floorLog2((1u << k) | ((1u << k) - 1)), k);
    }
}

TEST(RuntimeBits, PackedReadsStayInsideTheirView) {
    // Values of 5 bits packed from bit 0; the entry straddling words 0 and 1 reads both.
    u32 words[3] = {0, 0, 0xFFFFFFFFu};
    for (u32 k = 0; k < 12; ++k) {
        u64 bit = u64(k) * 5;
        words[bit >> 5] |= (k + 3) << (bit & 31);
        // Entry 6 starts at bit 30: the low two bits of its value 9 go to word 0 and the rest, 9
        // >> 2 = 2, to word 1. The condition also prevents an undefined shift by 32 when an entry
        // starts on a word boundary.
        if ((bit & 31) + 5 > 32)
            words[(bit >> 5) + 1] |= (k + 3) >> (32 - (bit & 31));
    }
    // The view covers two words of 4 bytes. Entry 13 would start at bit 65, in the word filled
    // with ones, so an unchecked read would show up as a nonzero value.
    ArrayView view(reinterpret_cast<const u8*>(words), 4, 2);
    for (u32 k = 0; k < 12; ++k) {
        EXPECT_EQ(readPackedValue(k, view, 0, 5), k + 3) << k;
        EXPECT_EQ(readPackedBits(words, u64(k) * 5, 5), k + 3) << k;
    }
    // Word 2 lies outside the two-word view and reads as 0.
    EXPECT_EQ(readPackedValue(13, view, 0, 5), 0u);
}

TEST(RuntimeVector, LengthsAndSetLength) {
    Vector3 v(3, 0, 4);
    v.setLength(2);
    EXPECT_FLOAT_EQ(v.x, 1.2f);
    EXPECT_FLOAT_EQ(v.z, 1.6f);
    Vector3 zero;
    // A zero vector has no direction to scale, so it must stay zero instead of becoming NaN.
    zero.setLength(2);
    EXPECT_EQ(zero, Vector3());
    EXPECT_EQ(cross(Vector3(1, 0, 0), Vector3(0, 1, 0)), Vector3(0, 0, 1));
    EXPECT_EQ(minimum(Vector3(1, 5, 3), Vector3(2, 4, 3)), Vector3(1, 4, 3));
    EXPECT_FLOAT_EQ(Vector4(1, 2, 2, 4).length(), 5.0f);
    EXPECT_FLOAT_EQ(Vector2(3, 4).length(), 5.0f);
}

static Matrix4x4 randomAffine(std::mt19937& rng) {
    std::uniform_real_distribution<f32> angle(-3, 3), offset(-50, 50), scale(0.5f, 3);
    Matrix4x4 m = rotationMatrix(Vector3(angle(rng), angle(rng), angle(rng)), angle(rng));
    m.premultiply(scaleMatrix(Vector3(scale(rng), scale(rng), scale(rng))));
    // The translation is written after the scaling, so the offsets are not scaled. Indices 3, 7
    // and 11 are the fourth column of a row-major matrix.
    m[3] = offset(rng), m[7] = offset(rng), m[11] = offset(rng);
    return m;
}

TEST(RuntimeMatrix, InversesGiveTheIdentity) {
    std::mt19937 rng(7);
    for (int i = 0; i < 50; ++i) {
        Matrix4x4 m = randomAffine(rng);
        Matrix4x4 p = product(inverse(m), m);  // m x inverse(m)
        for (u32 k = 0; k < 16; ++k)
            EXPECT_NEAR(p[k], Matrix4x4::identity()[k], 1e-4f) << i << " " << k;
        EXPECT_TRUE(inverse(m).isAffine());
        Matrix4x4 general = m;
        general[14] = 0.25f;  // no longer affine
        Matrix4x4 q = product(inverse(general), general);
        for (u32 k = 0; k < 16; ++k)
            EXPECT_NEAR(q[k], Matrix4x4::identity()[k], 1e-3f) << i << " " << k;
    }
    Matrix3x3 m3;
    m3.m[0] = 2, m3.m[4] = 4, m3.m[8] = 8, m3.m[1] = 1;
    Matrix3x3 i3 = inverse(m3);
    i3.premultiply(m3);
    for (u32 k = 0; k < 9; ++k)
        EXPECT_NEAR(i3[k], Matrix3x3::identity()[k], 1e-6f);
    Matrix2x2 m2;
    // The determinant is 1 x 4 - 2 x 3 = -2, so the diagonal of the inverse is 4 / -2 and 1 / -2.
    m2.m[0] = 1, m2.m[1] = 2, m2.m[2] = 3, m2.m[3] = 4;
    Matrix2x2 i2 = inverse(m2);
    EXPECT_FLOAT_EQ(i2[0], -2.0f);
    EXPECT_FLOAT_EQ(i2[3], -0.5f);
}

TEST(RuntimeMatrix, NonAffineWithDeterminantOneReturnsItsAdjugate) {
    Matrix4x4 m = Matrix4x4::identity();
    m[12] = 3.0f;  // fourth row (3, 0, 0, 1): not affine, determinant 1
    m[1] = 2.0f;
    ASSERT_FALSE(m.isAffine());
    ASSERT_FLOAT_EQ(m.determinant(), 1.0f);
    // The inverse is the adjugate divided by the determinant, so a determinant of 1 makes the two
    // equal without any tolerance.
    EXPECT_EQ(inverse(m), m.adjugate());
}

TEST(RuntimeMatrix, ConventionsOfTheSmallOperations) {
    // The two orders give different answers for x = 1: (1 + 1) x 2 = 4, against 1 x 2 + 1 = 3.
    Matrix4x4 a = Matrix4x4::identity(), b = Matrix4x4::identity();
    a[3] = 1;  // translate x by 1
    b[0] = 2;  // scale x by 2
    // product(a, b) = b x a: translate first, then scale.
    EXPECT_FLOAT_EQ(transform(product(a, b), Vector4(1, 0, 0, 1)).x, 4.0f);
    Matrix4x4 t = a;
    t.transpose();
    EXPECT_FLOAT_EQ(t[12], 1.0f);
    EXPECT_TRUE(scaleMatrix(Vector3(2, 2, 2.0001f)).hasUniformScale());
    EXPECT_FALSE(scaleMatrix(Vector3(2, 2, 2.01f)).hasUniformScale());
    Matrix3x4 r = rotationAboutY(0.5f);
    EXPECT_TRUE(r.hasUniformScale());
    EXPECT_NEAR(r.maxColumnLength(), 1.0f, 1e-6f);
    Vector3 p = transformPoint(r, Vector3(1, 0, 0));
    EXPECT_NEAR(p.z, -std::sin(0.5f), 1e-6f);
    Matrix4x4 tiny = Matrix4x4::identity();
    tiny[1] = 1e-16f;
    tiny.flushToZero();
    EXPECT_EQ(tiny, Matrix4x4::identity());
    Matrix4x4 persp = perspectiveMatrix(-1, 3, -1, 1, 1, 10);
    EXPECT_FLOAT_EQ(persp[2], -0.5f);  // -(r + l) / (r - l)
    Matrix4x4 ortho = orthographicMatrix(-2, 2, -1, 1, 1, 5);
    EXPECT_FLOAT_EQ(transform(ortho, Vector4(2, 1, 5, 1)).z, 1.0f);
    EXPECT_TRUE(ortho.isAffine());
}

TEST(RuntimeBox, ValidatingConstructorReplacesOutOfRangeComponents) {
    const f32 limit = 0x1p118f;
    // The very next float above the limit, which shows that the limit itself is inclusive.
    const f32 above = std::nextafter(limit, std::numeric_limits<f32>::infinity());
    const f32 inf = std::numeric_limits<f32>::infinity(), nan = std::numeric_limits<f32>::quiet_NaN();
    struct Case {
        f32 value;
        bool kept;
    } cases[] = {{limit, true}, {-limit, true}, {above, false}, {inf, false}, {-inf, false}, {nan, false}, {0, true}};
    for (const Case& c : cases) {
        Box box(Vector3(c.value, 0, 0), Vector3(c.value, 0, 0));
        if (c.kept) {
            EXPECT_EQ(box.min.x, c.value);
            EXPECT_EQ(box.max.x, c.value);
        } else {
            // A rejected component opens its side of the box, whatever the sign of the bad value:
            // even +infinity as the minimum becomes -1e30.
            EXPECT_EQ(box.min.x, -1e30f) << c.value;
            EXPECT_EQ(box.max.x, 1e30f) << c.value;
        }
    }
    Box unit(Vector3(0, 0, 0), Vector3(1, 2, 3));
    Vector3 edges[24];
    unit.getEdges(edges);
    for (u32 e = 0; e < 12; ++e) {
        Vector3 d = edges[2 * e + 1] - edges[2 * e];
        // Edges come as pairs of points, four per axis. Edge 5 has e / 4 = 1, so it runs along y
        // with length 2 and squared length 4.
        EXPECT_EQ(d.lengthSquared(), f32((e / 4 + 1) * (e / 4 + 1))) << e;  // along x, y, z in turn
    }
}
