#include "kavroShaft.hpp"

namespace Kavro::Runtime {

namespace {

// One silhouette case: a sticks out beyond b on the aSide of axis i, b beyond a on the bSide
// of axis j (side 0 min, 1 max). The edge runs along the third axis.
struct SilhouetteCase {
    u8 i, aSide, j, bSide;
};

// In the order the cases are tested: a's -x side against b's y and z sides, a's -y side
// against b's z sides, then a's +x and +y sides likewise.
constexpr SilhouetteCase kSilhouetteCases[] = {
    {0, 0, 1, 0}, {0, 0, 1, 1}, {0, 0, 2, 0}, {0, 0, 2, 1}, {1, 0, 2, 0}, {1, 0, 2, 1},
    {0, 1, 1, 0}, {0, 1, 1, 1}, {0, 1, 2, 0}, {0, 1, 2, 1}, {1, 1, 2, 0}, {1, 1, 2, 1},
};

const Vector3& side(const Box& box, u32 s) { return s == 0 ? box.min : box.max; }

// Whether `outer` reaches beyond `inner` on the given side of axis k.
bool sticksOut(const Box& outer, const Box& inner, u32 k, u32 s) {
    return s == 0 ? outer.min[k] < inner.min[k] : inner.max[k] < outer.max[k];
}

f32 distance(const Vector4& plane, const Vector3& p) { return plane.x * p.x + plane.y * p.y + plane.z * p.z + plane.w; }

} // namespace

Vector4 planeFromPoints(const Vector3& a, const Vector3& b, const Vector3& c) {
    const Vector3 n = cross(b - a, c - a);
    return Vector4(n, -dot(n, a));
}

void boxPlanes(const Box& box, Vector4 out[6]) {
    out[0] = Vector4(1, 0, 0, -box.min.x);
    out[1] = Vector4(0, 1, 0, -box.min.y);
    out[2] = Vector4(0, 0, 1, -box.min.z);
    out[3] = Vector4(-1, 0, 0, box.max.x);
    out[4] = Vector4(0, -1, 0, box.max.y);
    out[5] = Vector4(0, 0, -1, box.max.z);
}

void silhouettePlanes(const Box& a, const Box& b, Vector4* planes, i32& count) {
    for (const SilhouetteCase& c : kSilhouetteCases) {
        if (!sticksOut(a, b, c.i, c.aSide) || !sticksOut(b, a, c.j, c.bSide))
            continue;
        const u32 k = 3u - c.i - c.j;
        Vector3 a0, a1, b1;
        a0[c.i] = a1[c.i] = side(a, c.aSide)[c.i];
        a0[c.j] = a1[c.j] = side(a, c.bSide)[c.j];
        a0[k] = a.min[k];
        a1[k] = a.max[k];
        b1[c.i] = side(b, c.aSide)[c.i];
        b1[c.j] = side(b, c.bSide)[c.j];
        b1[k] = b.max[k];
        Vector4 plane = planeFromPoints(a0, a1, b1);
        // The corner the shaft cuts off (a's coordinate on axis i, b's on axis j) lies
        // strictly outside; the boxes are then on the inside.
        Vector3 cutCorner = a0;
        cutCorner[c.j] = side(b, c.bSide)[c.j];
        if (distance(plane, cutCorner) > 0.0f)
            plane = -plane;
        planes[count++] = plane;
    }
}

void hullPlanes(const Box& a, const Box& b, Vector4* planes, i32& count) {
    silhouettePlanes(a, b, planes, count);
    silhouettePlanes(b, a, planes, count);
    Box both = a;
    boxUnion(both, b);
    boxPlanes(both, planes + count);
    count += 6;
}

bool boxInsidePlanes(const Box& box, const Vector4* planes, i32 count) {
    const Vector3 centre = (box.min + box.max) * 0.5f;
    const Vector3 extent = box.max - centre;
    for (i32 p = 0; p < count; ++p) {
        const Vector4& n = planes[p];
        const f32 reach = std::fabs(n.x) * extent.x + std::fabs(n.y) * extent.y + std::fabs(n.z) * extent.z;
        if (reach + distance(n, centre) < 0.0f)
            return false;
    }
    return true;
}

void boxUnion(Box& a, const Box& b) {
    a.min = minimum(a.min, b.min);
    a.max = maximum(a.max, b.max);
}

} // namespace Kavro::Runtime
