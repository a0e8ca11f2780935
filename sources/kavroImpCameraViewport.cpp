// Camera operations that nothing in the library calls yet: the viewport crop, the near
// rectangle as a box, the validity test, shadow planes and the recording of statistics.
#include "kavroImpCamera.hpp"

#include "kavroAABB.hpp"
#include "kavroFloatBits.hpp"
#include "kavroFrustumSweep.hpp"

namespace Kavro {

namespace {

f32 minOf(f32 a, f32 b) { return b < a ? b : a; }
f32 maxOf(f32 a, f32 b) { return b > a ? b : a; }

// x0, x1, y0, y1 of the overlap of a and b; false when it is empty.
bool intersectRects(f32 (&out)[4], const f32* a, const f32* b) {
    out[0] = maxOf(a[0], b[0]);
    out[1] = minOf(a[1], b[1]);
    out[2] = maxOf(a[2], b[2]);
    out[3] = minOf(a[3], b[3]);
    return out[0] < out[1] && out[2] < out[3];
}

// A pixel position in the normalised device coordinates of the viewport: x from -1 at the
// left to 1 at the right, y from 1 at the top to -1 at the bottom.
f32 viewportToNdcX(f32 x, const f32* viewport) {
    return 2.0f * ((x - viewport[0]) / (viewport[1] - viewport[0]) - 0.5f);
}
f32 viewportToNdcY(f32 y, const f32* viewport) {
    return -2.0f * ((y - viewport[2]) / (viewport[3] - viewport[2]) - 0.5f);
}

} // namespace

bool ImpCamera::cropViewport() {
    m_flags &= ~kCameraFullViewport;
    m_frustum = m_givenFrustum;
    m_viewport[0] = 0.0f;
    m_viewport[1] = f32(m_query->width());
    m_viewport[2] = 0.0f;
    m_viewport[3] = f32(m_query->height());
    f32 crop[4];
    if (!intersectRects(crop, m_fullViewport, m_viewport))
        return false;
    // Whole pixels, rounded outward, and still inside the viewport.
    const f32 rounded[4] = {f32(floorToInt(crop[0])), f32(ceilToInt(crop[1])), f32(floorToInt(crop[2])),
                            f32(ceilToInt(crop[3]))};
    if (!intersectRects(crop, rounded, m_viewport))
        return false;
    const f32 cx = 0.5f * (m_frustum.left + m_frustum.right), hx = 0.5f * (m_frustum.right - m_frustum.left);
    const f32 cy = 0.5f * (m_frustum.top + m_frustum.bottom), hy = 0.5f * (m_frustum.top - m_frustum.bottom);
    Frustum cropped = m_frustum;
    cropped.left = cx + hx * viewportToNdcX(crop[0], m_viewport);
    cropped.right = cx + hx * viewportToNdcX(crop[1], m_viewport);
    cropped.top = cy + hy * viewportToNdcY(crop[2], m_viewport);
    cropped.bottom = cy + hy * viewportToNdcY(crop[3], m_viewport);
    for (u32 i = 0; i < 4; ++i)
        m_viewport[i] = crop[i];
    update(cropped);
    return true;
}

void ImpCamera::getNearRectBox(AABB& out) const {
    const Frustum& f = m_frustum;
    out.set(Vector3(minOf(f.left, f.right), minOf(f.top, f.bottom), f.near),
            Vector3(maxOf(f.left, f.right), maxOf(f.top, f.bottom), f.near));
}

bool ImpCamera::isValid() const {
    const Frustum& f = m_givenFrustum;
    if (f.left == f.right || f.top == f.bottom)
        return false;
    if (!Kavro::isOrthographic(f) && (!(f.far > f.near) || !(f.near > 0.0f)))
        return false;
    return m_query->width() != 0 && m_query->height() != 0 && m_cell != nullptr;
}

void ImpCamera::setShadowPlanes(const Frustum& frustum, const Matrix3x4& matrix, const Vector4* planes, i32 count,
                                const Vector3& direction) {
    Vector4 swept[kMaxSweptPlanes];
    const i32 sweptCount = buildSweptFrustumPlanes(swept, frustum, matrix, direction);
    m_planes.assign(swept, sweptCount);
    // The host's planes that face against the direction, normalised and moved by the matrix.
    CullPlaneSet given;
    given.appendHostPlanes(planes, count, &matrix);
    for (i32 i = 0; i < given.count; ++i) {
        const Vector4& p = given.planes[i];
        if (p.x * direction.x + p.y * direction.y + p.z * direction.z < 0.0f && m_planes.count < kCullPlaneCapacity)
            m_planes.planes[m_planes.count++] = p;
    }
    m_planes.space = kCellSpacePlanes;
}

void ImpCamera::setStatisticsRecording(bool on) {
    if (!on)
        return;
    forEachCamera([](ImpCamera& c) { c.clearStatisticsSamples(); });
}

void ImpCamera::clearStatisticsSamples() {
    for (Array<f32>& samples : m_samples)
        samples.destroy();
    m_sampleCapacity = 0;
    m_sampleCount = 0;
}

void ImpCamera::recordStatistics() {
    if (m_sampleCount == m_sampleCapacity) {
        const i32 capacity = m_sampleCapacity ? 2 * m_sampleCapacity : 64;
        for (Array<f32>& samples : m_samples) {
            samples.resize(capacity);
            // Without memory the samples so far go rather than a write past a block.
            if (!samples.data()) {
                clearStatisticsSamples();
                return;
            }
        }
        m_sampleCapacity = capacity;
    }
    for (u32 s = 0; s < kStatisticCount; ++s)
        m_samples[s][m_sampleCount] = readStatistic(s);
    ++m_sampleCount;
    g_statistics.reset();
}

} // namespace Kavro
