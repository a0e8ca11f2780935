// SIMD frustum set-up, box tests and projections onto the coverage grid.
#include "kavroSimdFrustum.hpp"

#include <xmmintrin.h>

#include <climits>

namespace Kavro::Runtime {

namespace {

// With v * 63.5 + 63.5 a quotient of -1 lands on 0 and 1 lands on 127, so on-screen points stay
// within kGridMaxCoord; 0 gives 63.5, truncated to 63.
constexpr f32 kHalfSize = 63.5f;
constexpr u32 kAllInside = 0xFFFFFF;

inline __m128 splat(f32 v) { return _mm_set1_ps(v); }
inline __m128 lane(__m128 v, int i) {
    switch (i) {
    case 0: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(0, 0, 0, 0));
    case 1: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1));
    case 2: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(2, 2, 2, 2));
    default: return _mm_shuffle_ps(v, v, _MM_SHUFFLE(3, 3, 3, 3));
    }
}
// Blends bit by bit, so each mask lane must be all ones or all zeros, as the SSE comparisons give
// it. SSE2 has no signed 32-bit minimum or maximum, hence the two helpers built on this.
inline __m128i select(__m128i mask, __m128i a, __m128i b) { return _mm_or_si128(_mm_and_si128(mask, a), _mm_andnot_si128(mask, b)); }
inline __m128i minimum(__m128i a, __m128i b) { return select(_mm_cmplt_epi32(a, b), a, b); }
inline __m128i maximum(__m128i a, __m128i b) { return select(_mm_cmpgt_epi32(a, b), a, b); }
inline i32 horizontal(__m128i v, bool wantMin) {
    alignas(16) i32 lanes[4];
    _mm_store_si128(reinterpret_cast<__m128i*>(lanes), v);
    i32 r = lanes[0];
    for (int i = 1; i < 4; ++i)
        r = wantMin ? (lanes[i] < r ? lanes[i] : r) : (lanes[i] > r ? lanes[i] : r);
    return r;
}
inline i32 clampToGrid(i32 v) { return v < 0 ? 0 : (v > kGridMaxCoord ? kGridMaxCoord : v); }
// Truncation as cvttss2si: NaN, infinities and values out of range give INT_MIN.
inline i32 truncateLikeSse(f32 v) { return _mm_cvtt_ss2si(_mm_set_ss(v)); }
inline f32 lanef(__m128 v, int i) {
    alignas(16) f32 lanes[4];
    _mm_store_ps(lanes, v);
    return lanes[i];
}

} // namespace

SimdFrustum::SimdFrustum(const CameraTransform& camera) { setup(camera); }

void SimdFrustum::setup(const CameraTransform& camera) {
    // A dirty camera's stored matrix is not read; computeProjection fills the members directly.
    if (camera.isDirty()) {
        camera.computeProjection(m_worldToClip, m_position);
    } else {
        m_worldToClip = camera.getWorldToClip();
        m_position = camera.getPosition();
    }
    m_depthConvention = camera.getDepthConvention();
    const Matrix4x4& m = m_worldToClip;
    // Clip-space planes (row 3 +- row k), carried to world space through the matrix.
    const u32 rowOf[6] = {2, 2, 0, 0, 1, 1};
    const f32 signOf[6] = {1, -1, 1, -1, 1, -1};
    // Planes 0 and 1 are w + z >= 0 and w - z >= 0, then come the pairs for x and y. For w > 0
    // plane 0 is looser than the z >= 0 that conditions() asks of boxes.
    for (u32 i = 0; i < 6; ++i)
        for (u32 j = 0; j < 4; ++j)
            m_planes[i][j] = m.at(3, j) + signOf[i] * m.at(rowOf[i], j);
    // The count must lie in 0..kMaxClipPlanes, the room m_planes has after the first six.
    i32 extra = camera.getClipPlaneCount();
    for (i32 i = 0; i < extra; ++i)
        m_planes[6 + i] = camera.getClipPlanes()[i];
    for (u32 i = 6 + u32(extra); i < kMaxFrustumPlanes; ++i)
        m_planes[i] = Vector4();
    m_planeCount = 6 + extra;
    for (u32 i = 0; i < kMaxFrustumPlanes; ++i)
        m_testPlanes[i] = m_planes[i];
    for (u32 k = 0; k < 4; ++k)
        m_columns[k] = Vector4(m.at(0, k), m.at(1, k), m.at(2, k), m.at(3, k));
    for (u32 l = 0; l < 4; ++l) {
        m_halfSize[l] = kHalfSize;
        m_maxCoord[l] = kGridMaxCoord;
        m_allInside[l] = kAllInside;
        // Condition i owns bits 4i to 4i + 3 in every lane, so condition 2 has mask 0xF00 and the
        // six together make kAllInside.
        for (u32 i = 0; i < 6; ++i)
            m_outcodeMasks[i][l] = 0xFu << (4 * i);
    }
    // Turns the planes from one vector per plane into one vector per component: plane 6's w goes
    // to m_planeLanes[1][3][2]. Lanes past the last plane are padded with 0.
    for (u32 p = 0; p < kMaxFrustumPlanes; p += 4)
        for (u32 c = 0; c < 4; ++c)
            for (u32 l = 0; l < 4; ++l)
                m_planeLanes[p / 4][c][l] = p + l < kMaxFrustumPlanes ? m_testPlanes[p + l][c] : 0.0f;
    // transform4 reads element 4 * r + c as row r, column c, so both must change together.
    for (u32 e = 0; e < 16; ++e)
        for (u32 l = 0; l < 4; ++l)
            m_matrixLanes[e][l] = m[e];
}

// Tests planes first to m_planeCount - 1. For each it takes the box corner farthest along the
// normal; if even that one has a negative distance, the whole box is outside. Plane (1, 0, 0, -5)
// against x from 0 to 3 picks x = 3 and gets -2, so the box fails. A distance of exactly 0 passes.
bool SimdFrustum::testPlaneRange(const f32* min4, const f32* max4, u32 first) const {
    __m128 lo = _mm_loadu_ps(min4), hi = _mm_loadu_ps(max4);
    __m128 zero = _mm_setzero_ps();
    u32 end = u32(m_planeCount);
    int outside = 0;
    for (u32 g = first / 4; g * 4 < end; ++g) {
        __m128 sum = zero;
        for (int c = 0; c < 4; ++c) {
            __m128 p = _mm_load_ps(m_planeLanes[g][c]);
            __m128 positive = _mm_cmpgt_ps(p, zero);
            __m128 corner = _mm_or_ps(_mm_and_ps(positive, lane(hi, c)), _mm_andnot_ps(positive, lane(lo, c)));
            sum = c == 0 ? _mm_mul_ps(p, corner) : _mm_add_ps(sum, _mm_mul_ps(p, corner));
        }
        // Lanes of planes [first, end) only.
        int active = 0xF;
        // With first = 6 the loop starts at group 1, planes 4 to 7, and 0xF << 2 leaves lanes 2
        // and 3. With 7 planes in total the next mask, 0xF >> 1, then drops lane 3, so plane 6
        // alone counts. Spare planes therefore cannot reject a box.
        if (g * 4 < first)
            active &= 0xF << (first - g * 4);
        if (g * 4 + 4 > end)
            active &= 0xF >> (g * 4 + 4 - end);
        outside |= _mm_movemask_ps(_mm_cmplt_ps(sum, zero)) & active;
    }
    return outside == 0;
}

bool SimdFrustum::testBox(const f32* min4, const f32* max4) const { return testPlaneRange(min4, max4, 0); }

SimdFrustum::Corners4 SimdFrustum::transform4(__m128 px, __m128 py, __m128 pz) const {
    auto row = [&](u32 r) {
        __m128 v = _mm_mul_ps(_mm_load_ps(m_matrixLanes[4 * r]), px);
        v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(m_matrixLanes[4 * r + 1]), py));
        v = _mm_add_ps(v, _mm_mul_ps(_mm_load_ps(m_matrixLanes[4 * r + 2]), pz));
        // The points have an implied w of 1, so the fourth column is added without a
        // multiplication.
        return _mm_add_ps(v, _mm_load_ps(m_matrixLanes[4 * r + 3]));
    };
    return {row(0), row(1), row(2), row(3)};
}

// Compares against w instead of dividing, so the results also hold for corners with zero or
// negative w. portalNear replaces z >= 0 by w >= 0, which keeps a portal that lies between the eye
// and the near plane.
void SimdFrustum::conditions(const Corners4& c, bool portalNear, __m128 out[6]) const {
    __m128 zero = _mm_setzero_ps();
    out[0] = _mm_cmpge_ps(_mm_add_ps(c.x, c.w), zero);
    out[1] = _mm_cmple_ps(c.x, c.w);
    out[2] = _mm_cmpge_ps(_mm_add_ps(c.y, c.w), zero);
    out[3] = _mm_cmple_ps(c.y, c.w);
    out[4] = _mm_cmpge_ps(portalNear ? c.w : c.z, zero);
    out[5] = _mm_cmple_ps(c.z, c.w);
}

// Different corners may satisfy different conditions, so a full code means possibly visible, not
// certainly. If no corner has x <= w, bits 4 to 7 stay clear and the code is at most 0xFFFF0F.
u32 SimdFrustum::outcode(const __m128 cond[6]) const {
    __m128i code = _mm_setzero_si128();
    for (u32 i = 0; i < 6; ++i)
        code = _mm_or_si128(code, _mm_and_si128(_mm_castps_si128(cond[i]),
                                                _mm_load_si128(reinterpret_cast<const __m128i*>(m_outcodeMasks[i]))));
    // Swapping the halves and then the neighbours leaves the OR of all four lanes in lane 0, the
    // one read out.
    code = _mm_or_si128(code, _mm_shuffle_epi32(code, _MM_SHUFFLE(1, 0, 3, 2)));
    code = _mm_or_si128(code, _mm_shuffle_epi32(code, _MM_SHUFFLE(2, 3, 0, 1)));
    return u32(_mm_cvtsi128_si32(code));
}

void SimdFrustum::accumulateRect(const Corners4& c, const __m128 cond[6], __m128i& lowX, __m128i& lowY,
                                 __m128i& highX, __m128i& highY) const {
    // An approximate reciprocal. With negative w the two conditions of an axis cannot both hold,
    // so the mirrored quotient it gives is replaced by a border below.
    __m128 r = _mm_rcp_ps(c.w);
    __m128 half = _mm_load_ps(m_halfSize);
    __m128i maxCoord = _mm_load_si128(reinterpret_cast<const __m128i*>(m_maxCoord));
    __m128i zero = _mm_setzero_si128();
    __m128i intMin = _mm_set1_epi32(INT_MIN);
    __m128 screen[2] = {c.x, c.y};
    __m128i* lows[2] = {&lowX, &lowY};
    __m128i* highs[2] = {&highX, &highY};
    for (u32 axis = 0; axis < 2; ++axis) {
        __m128i s = _mm_cvttps_epi32(_mm_add_ps(_mm_mul_ps(_mm_mul_ps(screen[axis], r), half), half));
        // Inverts the mask: a failed lane is 0.0 and equals zero, while an all-ones lane is a NaN
        // and equals nothing.
        __m128i lowFails = _mm_castps_si128(_mm_cmpeq_ps(cond[2 * axis], _mm_setzero_ps()));
        __m128i highFails = _mm_castps_si128(_mm_cmpeq_ps(cond[2 * axis + 1], _mm_setzero_ps()));
        // The two selects differ in which failure wins. A corner failing both, such as x = 0 with
        // w = -1, gives low 0 and high 127 and so opens the whole axis; one failing a single side
        // gives that border for both.
        __m128i low = select(lowFails, zero, select(highFails, maxCoord, s));
        __m128i high = select(highFails, maxCoord, select(lowFails, zero, s));
        // A corner without a finite screen coordinate reaches the far border.
        high = select(_mm_cmpeq_epi32(high, intMin), maxCoord, high);
        *lows[axis] = minimum(*lows[axis], low);
        *highs[axis] = maximum(*highs[axis], high);
    }
}

// Tests the frustum conditions only, not the extra clip planes. On false, rect and depth are left
// unwritten.
bool SimdFrustum::projectPortal(i32 rect[4], f32& depth, const Portal& portal, const Dequantizer& dq) const {
    u32 axis = portal.getAxis();
    f32 plane = f32(portal.getPlane());
    __m128 s = _mm_setr_ps(f32(portal.getSB()), f32(portal.getSA()), f32(portal.getSA()), f32(portal.getSB()));
    __m128 t = _mm_setr_ps(f32(portal.getTB()), f32(portal.getTB()), f32(portal.getTA()), f32(portal.getTA()));
    __m128 p = splat(plane);
    __m128 q[3];
    // s runs along the axis after the portal's and t along the one after that, cyclically: axis 1
    // puts s on z and t on x. Values above 2 count as 2, as in projectPortalCorners.
    if (axis == 0) {
        q[0] = p, q[1] = s, q[2] = t;
    } else if (axis == 1) {
        q[0] = t, q[1] = p, q[2] = s;
    } else {
        q[0] = s, q[1] = t, q[2] = p;
    }
    for (u32 a = 0; a < 3; ++a)
        q[a] = _mm_add_ps(_mm_mul_ps(q[a], _mm_load_ps(dq.scale[a])), _mm_load_ps(dq.offset[a]));
    Corners4 c = transform4(q[0], q[1], q[2]);
    __m128 cond[6];
    conditions(c, true, cond);
    if (outcode(cond) != m_allInside[0])
        return false;
    // An inverted start, so that the first corners folded in replace it.
    __m128i big = _mm_set1_epi32(INT_MAX), small = _mm_set1_epi32(INT_MIN);
    __m128i lowX = big, lowY = big, highX = small, highY = small;
    accumulateRect(c, cond, lowX, lowY, highX, highY);
    rect[0] = clampToGrid(horizontal(lowX, true));
    rect[1] = clampToGrid(horizontal(lowY, true));
    rect[2] = clampToGrid(horizontal(highX, false));
    rect[3] = clampToGrid(horizontal(highY, false));
    f32 sum = ((lanef(c.w, 0) + lanef(c.w, 1)) + lanef(c.w, 2)) + lanef(c.w, 3);
    // Also turns a NaN sum into 0, since the comparison is then false.
    depth = sum > 0.0f ? sum : 0.0f;
    return true;
}

// groups[0] holds the four corners at min.z and groups[1] those at max.z; lane 2 of each is
// (min.x, max.y), which projectBoxDepth relies on. rect is written only once all tests have
// passed.
bool SimdFrustum::projectBoxRect(i32 rect[4], const Vector3& min, const Vector3& max, Corners4 groups[2]) const {
    __m128 x = _mm_setr_ps(min.x, max.x, min.x, max.x);
    __m128 y = _mm_setr_ps(min.y, min.y, max.y, max.y);
    groups[0] = transform4(x, y, splat(min.z));
    groups[1] = transform4(x, y, splat(max.z));
    __m128 cond[2][6];
    conditions(groups[0], false, cond[0]);
    conditions(groups[1], false, cond[1]);
    __m128 both[6];
    // Joined before the test because a condition may hold on one z face only; testing each face
    // alone would reject a box that straddles a border.
    for (u32 i = 0; i < 6; ++i)
        both[i] = _mm_or_ps(cond[0][i], cond[1][i]);
    if (outcode(both) != m_allInside[0])
        return false;
    // The first six planes are already covered by the outcode, so only the extra ones are tested,
    // with w = 1 to make their offsets count.
    if (m_planeCount > 6) {
        alignas(16) f32 lo[4] = {min.x, min.y, min.z, 1.0f}, hi[4] = {max.x, max.y, max.z, 1.0f};
        if (!testPlaneRange(lo, hi, 6))
            return false;
    }
    __m128i big = _mm_set1_epi32(INT_MAX), small = _mm_set1_epi32(INT_MIN);
    __m128i lowX = big, lowY = big, highX = small, highY = small;
    // Each group is folded with its own conditions, not the joined ones, because the border
    // replacement is decided corner by corner.
    accumulateRect(groups[0], cond[0], lowX, lowY, highX, highY);
    accumulateRect(groups[1], cond[1], lowX, lowY, highX, highY);
    rect[0] = clampToGrid(horizontal(lowX, true));
    rect[1] = clampToGrid(horizontal(lowY, true));
    rect[2] = clampToGrid(horizontal(highX, false));
    rect[3] = clampToGrid(horizontal(highY, false));
    return true;
}

bool SimdFrustum::projectBox(i32 rect[4], const Vector3& min, const Vector3& max) const {
    Corners4 groups[2];
    return projectBoxRect(rect, min, max, groups);
}

bool SimdFrustum::projectBoxDepth(i32 rect[4], const Vector3& min, const Vector3& max, f32& depthA, f32& depthB) const {
    Corners4 groups[2];
    if (!projectBoxRect(rect, min, max, groups))
        return false;
    f32* out[2] = {&depthA, &depthB};
    for (u32 g = 0; g < 2; ++g) {
        f32 d = lanef(_mm_mul_ps(groups[g].z, _mm_rcp_ps(groups[g].w)), 2);
        // Convention 1 holds depths below -1 at -1 and sends those above 1 to 0: -3 gives -1 and
        // 1.5 gives 0. Otherwise anything outside 0..1 becomes 0. A NaN, as from z = w = 0, passes
        // both branches and is caught by d == d.
        if (m_depthConvention == 1)
            d = d < -1.0f ? -1.0f : (d > 1.0f ? 0.0f : d);
        else
            d = (d < 0.0f || d > 1.0f) ? 0.0f : d;
        *out[g] = d == d ? d : 0.0f;
    }
    return true;
}

bool SimdFrustum::projectQuad(i32 corners[8], i32 rect[4], const f32 quad[12]) const {
    Vector4 c[4];
    for (u32 i = 0; i < 4; ++i)
        c[i] = transform(m_worldToClip, Vector4(quad[3 * i], quad[3 * i + 1], quad[3 * i + 2], 1.0f));
    auto allBeyond = [&](auto beyond) {
        for (const Vector4& v : c)
            if (!beyond(v))
                return false;
        return true;
    };
    // Rejects only when all four corners are beyond the same plane. There is no such test for z <
    // 0; those quads take the whole-grid path below.
    if (allBeyond([](const Vector4& v) { return v.x < -v.w; }) || allBeyond([](const Vector4& v) { return v.x > v.w; }) ||
        allBeyond([](const Vector4& v) { return v.y < -v.w; }) || allBeyond([](const Vector4& v) { return v.y > v.w; }) ||
        allBeyond([](const Vector4& v) { return v.z > v.w; }) || allBeyond([](const Vector4& v) { return v.w < 0; }))
        return false;
    // One corner with z < 0 is enough for the whole grid, and the divisions below are skipped.
    if (!allBeyond([](const Vector4& v) { return v.z >= 0; })) {
        const i32 whole[8] = {0, 0, 128, 0, 128, 128, 0, 128};
        for (u32 i = 0; i < 8; ++i)
            corners[i] = whole[i];
        rect[0] = rect[1] = 0;
        rect[2] = rect[3] = kGridMaxCoord;
        return true;
    }
    rect[0] = rect[1] = INT_MAX;
    rect[2] = rect[3] = INT_MIN;
    for (u32 i = 0; i < 4; ++i) {
        for (u32 k = 0; k < 2; ++k) {
            // Scales to 0..128, unlike the 0..127 of the SIMD paths: quotient 0 gives 64 and 1
            // gives 128. The corners keep values off the grid; only rect is limited afterwards.
            i32 v = truncateLikeSse(((k ? c[i].y : c[i].x) / c[i].w + 1.0f) * 0.5f * 128.0f);
            corners[2 * i + k] = v;
            rect[k] = v < rect[k] ? v : rect[k];
            rect[2 + k] = v > rect[2 + k] ? v : rect[2 + k];
        }
    }
    rect[0] = rect[0] < 0 ? 0 : rect[0];
    rect[1] = rect[1] < 0 ? 0 : rect[1];
    rect[2] = rect[2] > kGridMaxCoord ? kGridMaxCoord : rect[2];
    rect[3] = rect[3] > kGridMaxCoord ? kGridMaxCoord : rect[3];
    return true;
}

bool SimdFrustum::projectPortalCorners(PortalCorners& out, const Portal& portal, const Dequantizer& dq, bool check) const {
    Vector3 lo, hi;
    for (u32 a = 0; a < 3; ++a) {
        lo[a] = dq.offset[a][0];
        hi[a] = dq.offset[a][0] + dq.scale[a][0] * f32(TomeLayout::kQuantizedMax);
    }
    // The corners in the order (sB, tB), (sA, tB), (sA, tA), (sB, tA).
    Vector3 a, b;
    portal.decodeRect(lo, hi, a, b);
    u32 axis = portal.getAxis() > 2 ? 2 : portal.getAxis();
    u32 s = (axis + 1) % 3;
    // Opposite corners a and b, then each with its s coordinate swapped, in order round the edge.
    // For axis 0, a = (5, 1, 2) and b = (5, 4, 6) give (5, 1, 2), (5, 4, 2), (5, 4, 6), (5, 1, 6).
    Vector3 corner[4] = {a, a, b, b};
    corner[1][s] = b[s];
    corner[3][s] = a[s];
    Vector4 clip[4];
    bool behind = false;
    for (u32 i = 0; i < 4; ++i) {
        clip[i] = transform(m_worldToClip, Vector4(corner[i], 1.0f));
        behind = behind || clip[i].w < 0.0f;
        // Filled before any rejection, so clipZW is written even when the result is false.
        out.clipZW[i][0] = clip[i].z;
        out.clipZW[i][1] = clip[i].w;
    }
    if (check) {
        i32 rect[4];
        f32 depth;
        // Called for its verdict; its rectangle and depth are discarded.
        if (!projectPortal(rect, depth, portal, dq))
            return false;
        if (behind) {
            out.rect[0] = out.rect[1] = 0;
            // The far end is 128 here, one past kGridMaxCoord.
            out.rect[2] = out.rect[3] = 128;
            out.behindEye = 1;
            for (u32 i = 0; i < 4; ++i) {
                out.screen[i][0] = clip[i].x;
                out.screen[i][1] = clip[i].y;
            }
            return true;
        }
    }
    // Also reached with check off, where behindEye is 0 even if some w is negative.
    out.behindEye = 0;
    out.rect[0] = out.rect[1] = kGridMaxCoord;
    out.rect[2] = out.rect[3] = 0;
    for (u32 i = 0; i < 4; ++i) {
        f32 r = lanef(_mm_rcp_ps(splat(clip[i].w)), 0);
        for (u32 k = 0; k < 2; ++k) {
            f32 v = (k ? clip[i].y : clip[i].x) * r * kHalfSize + kHalfSize;
            // The stored coordinate is neither truncated nor clamped; only the copy folded into
            // rect is.
            out.screen[i][k] = v;
            i32 q = clampToGrid(truncateLikeSse(v));
            out.rect[k] = q < out.rect[k] ? q : out.rect[k];
            out.rect[2 + k] = q > out.rect[2 + k] ? q : out.rect[2 + k];
        }
    }
    return true;
}

} // namespace Kavro::Runtime
