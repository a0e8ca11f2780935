/*
 * Feeds seeded random inputs through matrix, plane, box and sphere kernels and folds the raw bytes
 * of their results into one hash, compared at the end with a recorded constant. One generator and
 * one hash run through all 500 rounds, so adding, removing or reordering a draw or an add changes
 * the expected value. Some kernels take earlier results as input, so a changed bit can spread to
 * later steps.
 */
#include "kavroGeometry.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroRandom.hpp"

#include <gtest/gtest.h>

#include <cstring>

using namespace Kavro;

namespace {

// FNV-1a over the bit patterns of everything computed.
class BitHash {
public:
    void add(const void* data, size_t bytes) {
        const u8* p = static_cast<const u8*>(data);
        for (size_t i = 0; i < bytes; ++i)
            m_hash = (m_hash ^ p[i]) * 0x01000193u;
    }
    // Hashes sizeof(T) bytes, padding included, so T must have none. An array binds whole: the six
    // planes go in as one block.
    template <typename T>
    void add(const T& value) {
        add(&value, sizeof(value));
    }
    u32 value() const { return m_hash; }

private:
    u32 m_hash = 0x811C9DC5u;
};

f32 draw(Random& r, f32 scale) { return (r.nextFloat() * 2.0f - 1.0f) * scale; }

} // namespace

// The same inputs give the same bits on every target (64-bit and 32-bit, optimised or
// not): the hash below was recorded once and must not change.
TEST(FloatIdentity, KernelsGiveTheSameBitsOnEveryTarget) {
    Random r;
    r.seed(2024);
    BitHash hash;
    for (u32 n = 0; n < 500; ++n) {
        Matrix3x4 a, b;
        for (u32 i = 0; i < 12; ++i) {
            a.m[i] = draw(r, 4.0f);
            b.m[i] = draw(r, 4.0f);
        }
        Matrix3x4 product, inverse;
        multiplyAffine(product, a, b);
        invertAffine(inverse, product);
        hash.add(product);
        hash.add(inverse);

        Matrix4x4 m4;
        for (u32 i = 0; i < 16; ++i)
            m4.m[i] = draw(r, 2.0f);
        // Source and destination are the same matrix, so aliasing is covered too; transformPlanes
        // below is also run in place.
        invertMatrix4x4(m4, m4);
        hash.add(m4);

        Vector4 planes[6];
        for (Vector4& p : planes) {
            Vector3 n = normalize(Vector3(draw(r, 1.0f), draw(r, 1.0f), draw(r, 1.0f)));
            p = Vector4(n.x, n.y, n.z, draw(r, 10.0f));
        }
        transformPlanes(planes, planes, a, 6);
        hash.add(planes);

        AABB box;
        box.set(Vector3(draw(r, 5.0f), draw(r, 5.0f), draw(r, 5.0f)), Vector3(0, 0, 0));
        box.max = box.min + Vector3(r.nextFloat() * 3.0f, r.nextFloat() * 3.0f, r.nextFloat() * 3.0f);
        u32 outMask = 0;
        // 0x3F has the low six bits set, one for each plane.
        bool inside = testAABBPlanes(box, planes, outMask, 0x3F);
        hash.add(inside);
        hash.add(outMask);
        hash.add(testOBBOverlapsAABB(a, b, box));
        Vector3 min, max;
        transformAABB(min, max, box, b);
        hash.add(min);
        hash.add(max);
        Matrix3x4 obb;
        obbFromAABB(obb, box);
        Vector4 sphere;
        obbBoundingSphere(sphere, obb);
        hash.add(sphere);
        hash.add(floorToInt(draw(r, 1e6f)));
        hash.add(ceilToInt(draw(r, 1e6f)));
    }
    EXPECT_EQ(hash.value(), 1343095325u);
}
