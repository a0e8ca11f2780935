// The camera settings the API worker applies: properties, bitmask, cell, frustum, cull
// planes and volume, camera-to-cell matrix, tiling, and the viewer record built from them.
#include "kavroImpCamera.hpp"

#include "kavroCameraProjection.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCell.hpp"
#include "kavroLibrarySettings.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroObjectData.hpp"

namespace Kavro {

void ImpCamera::setProperties(u32 word) {
    // A true result leaves both viewports and the flags untouched. Otherwise both become the whole
    // query size as x0, x1, y0, y1: a width of 1920 and a height of 1080 give 0, 1920, 0, 1080.
    if (m_query->setProperties(1, 1, word))
        return;
    m_viewport[0] = 0.0f;
    m_viewport[1] = f32(m_query->width());
    m_viewport[2] = 0.0f;
    m_viewport[3] = f32(m_query->height());
    for (u32 i = 0; i < 4; ++i)
        m_fullViewport[i] = m_viewport[i];
    m_flags |= kCameraFullViewport;
}

void ImpCamera::setBitmask(u32 mask) {
    if (mask == m_bitmask)
        return;
    m_bitmask = mask;
    // Whether an object is hidden depends on its own mask and the camera's, so a new camera mask
    // means redoing every occupied slot; free slots hold no object to test.
    for (i32 slot = 0; slot < g_objectDataStorage.slotCount(); ++slot)
        if (!(g_objectData.record(slot).flags & kObjectFree))
            m_history.updateBitmaskHidden(slot, g_objectData.bounds(slot).bitmask, mask);
}

void ImpCamera::setCell(QZ::Cell* cell) {
    if (cell == m_cell)
        return;
    QZ::Cell* old = m_cell;
    m_cell = cell;
    // The old cell gives up the reference it holds; this one keeps the camera alive meanwhile.
    HandleAccess::applyAddReference(m_owner);
    if (old)
        impCellOf(old)->removeCamera(m_owner);
    if (cell)
        impCellOf(cell)->addCamera(m_owner);
    // After a move to null this may drop the last reference, so no member may be touched past this
    // point.
    HandleAccess::applyRelease(m_owner);
}

void ImpCamera::setFrustum(const Frustum& frustum) {
    if (isDegenerateFrustum(frustum))
        return;
    m_givenFrustum = frustum;
    // Set before update, which passes the orthographic state on to the tiling.
    m_flags = Kavro::isOrthographic(frustum) ? m_flags | kCameraOrthographic : m_flags & ~kCameraOrthographic;
    m_cullVolume.type = kCullVolumeNone;
    // The six planes that replace the set are in camera space, whatever the set was in.
    m_planes.space = kCameraSpacePlanes;
    update(frustum);
}

// Shared with cropViewport, which passes a narrowed frustum; m_givenFrustum therefore stays as the
// host set it, and only m_frustum follows the argument.
void ImpCamera::update(const Frustum& frustum) {
    if (isDegenerateFrustum(frustum))
        return;
    setDepthRange(frustum.near, frustum.far, g_depthOffsetConstant.load(std::memory_order_relaxed));
    m_frustum = frustum;
    buildProjection(m_projection, frustum);
    Vector4 planes[kFrustumPlaneCount];
    buildFrustumPlanes(planes, frustum);
    m_planes.assign(planes, kFrustumPlaneCount);
    m_secondProjection = m_projection;
    // The tiles were built against the previous projection, so their rectangles are read back and
    // set again now that m_projection is new.
    Tile rects[kMaxTileCount];
    i32 count = 0;
    m_tiles.copyTileRects(rects, count);
    setTilingScenario(rects, count);
}

void ImpCamera::setCullPlanes(const Vector4* planes, i32 count, i32 space) {
    m_cullVolume.type = kCullVolumeNone;
    m_planes.count = 0;
    m_planes.appendHostPlanes(planes, count, nullptr);
    m_planes.space = space;
}

void ImpCamera::setFrustumAndCullPlanes(const Frustum& frustum, const Vector4* planes, i32 count, i32 space) {
    // Tested here as well because setFrustum would return silently, and the planes already in the
    // set would then be transformed a second time.
    if (isDegenerateFrustum(frustum))
        return;
    setFrustum(frustum);
    // The six frustum planes move to cell space before the host's are appended; afterwards, host
    // planes already in cell space would be moved too.
    m_planes.transform(m_cameraToCell);
    m_planes.appendHostPlanes(planes, count, space == kCameraSpacePlanes ? &m_cameraToCell : nullptr);
    m_planes.space = kCellSpacePlanes;
}

void ImpCamera::setCullBox(const Vector3& min, const Vector3& max) {
    m_planes.assignBox(min, max);
    m_planes.space = kCellSpacePlanes;
    m_cullVolume.type = kCullVolumeNone;
}

// Leaves the cull planes alone. Setting a frustum, planes or a cull box clears the volume, so a
// volume must be set after them to last.
void ImpCamera::setCullVolumeBox(const Vector3& min, const Vector3& max) { m_cullVolume.setBox(min, max); }

void ImpCamera::setCullVolumeSphere(const Vector3& centre, f32 radius) { m_cullVolume.setSphere(centre, radius); }

void ImpCamera::setCameraToCellMatrix(const Matrix3x4& matrix) {
    // Taken before the matrix is overwritten, for the motion in getViewer: going from x = 2 to x =
    // 5 gives 3, and setting the same matrix again gives 0.
    m_previousPosition = m_cameraToCell.getColumn(3);
    m_cameraToCell = matrix;
    m_cameraToCell.flushToZero();
    // Inverts the flushed matrix, so the inverse belongs to the one actually stored.
    invertAffine(m_cellToCamera, m_cameraToCell);
    m_cellToCamera.flushToZero();
}

void ImpCamera::setTilingScenario(const Tile* tiles, i32 count) {
    m_tiles.setTiling(tiles, count, m_projection, isOrthographic());
}

// Only the resulting offset is kept, and the next accepted frustum replaces it using its own near
// and far distances.
void ImpCamera::setDepthRange(f32 nearDistance, f32 farDistance, f32 factor) {
    m_depthOffset = depthOffset(nearDistance, farDistance, factor);
}

void ImpCamera::getViewer(ViewerData& out) const {
    out = ViewerData();
    out.frustum = m_givenFrustum;
    out.motion = m_cameraToCell.getColumn(3) - m_previousPosition;
    out.projection = m_projection;
    out.cellToCamera = m_cellToCamera;
    out.cameraToCell = m_cameraToCell;
    out.secondProjection = m_secondProjection;
    // After cropViewport clears the flag, the cropped rectangle is reported, while out.frustum
    // remains the uncropped one.
    const f32* viewport = (m_flags & kCameraFullViewport) ? m_fullViewport : m_viewport;
    for (u32 i = 0; i < 4; ++i)
        out.viewport[i] = viewport[i];
    out.width = m_query->width();
    out.height = m_query->height();
    out.orthographic = isOrthographic() ? 1 : 0;
}

} // namespace Kavro
