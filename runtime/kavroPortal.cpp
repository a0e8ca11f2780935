// Portal rectangle decoding.
#include "kavroPortal.hpp"

#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {

// Computed in double and arranged so that both ends are exact: q = 0 gives lo and the largest q
// gives hi.
f32 dequantize(u32 q, f32 lo, f32 hi) {
    f64 f = f64(q) / f64(TomeLayout::kQuantizedMax);
    return f32(f * f64(hi) + (f64(lo) - f * f64(lo)));
}

// Rounds down and clamps: 0.5 in the range 0 to 1 becomes 32767, not 32768. The negated test also
// sends NaN to 0, as when p, lo and hi are all equal.
u32 quantize(f32 p, f32 lo, f32 hi) {
    f64 v = (f64(p) - f64(lo)) * f64(TomeLayout::kQuantizedMax) / (f64(hi) - f64(lo));
    if (!(v > 0.0))
        return 0;
    return v >= f64(TomeLayout::kQuantizedMax) ? TomeLayout::kQuantizedMax : u32(v);
}

void Portal::decodeRect(const Vector3& min, const Vector3& max, Vector3& outA, Vector3& outB) const {
    // Axis code 3 is treated as z, which keeps the indices in range. The other two axes follow
    // cyclically, so axis 1 gives s = 2 and t = 0.
    u32 a = getAxis() > 2 ? 2 : getAxis();
    u32 s = (a + 1) % 3, t = (a + 2) % 3;
    f32 plane = dequantize(getPlane(), min[a], max[a]);
    outA[a] = outB[a] = plane;
    outA[s] = dequantize(getSB(), min[s], max[s]);
    outB[s] = dequantize(getSA(), min[s], max[s]);
    outA[t] = dequantize(getTB(), min[t], max[t]);
    outB[t] = dequantize(getTA(), min[t], max[t]);
}

// Neighbouring corners differ in one coordinate only, so c0 to c3 run around the rectangle's edge
// rather than across it.
void Portal::getCorners(const Vector3& min, const Vector3& max, Vector3& c0, Vector3& c1, Vector3& c2,
                        Vector3& c3) const {
    Vector3 a, b;
    decodeRect(min, max, a, b);
    u32 axis = getAxis() > 2 ? 2 : getAxis();
    u32 s = (axis + 1) % 3, t = (axis + 2) % 3;
    c0 = a;
    c2 = b;
    c1 = a;
    c1[t] = b[t];
    c3 = a;
    c3[s] = b[s];
}

Vector3 Portal::getCenter(const Vector3& min, const Vector3& max) const {
    Vector3 a, b;
    decodeRect(min, max, a, b);
    return (a + b) * 0.5f;
}

// Same corner order as decodeRect, first matching outA, but in raw quantised units.
void Portal::getQuantizedRect(u32& plane, u32 first[2], u32 second[2]) const {
    plane = getPlane();
    first[0] = getSB();
    first[1] = getTB();
    second[0] = getSA();
    second[1] = getTA();
}

} // namespace Kavro::Runtime
