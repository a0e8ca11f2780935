// Camera handles: built on the calling thread while the worker is drained, and the
// records of their setters with the checks and clamps made before anything is written.
#include "kavroCamera.hpp"

#include "kavroCommandRecord.hpp"
#include "kavroImpCamera.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroMemory.hpp"

namespace Kavro::QZ {

namespace {

static_assert(sizeof(Frustum) == 7 * sizeof(u32), "a frustum travels as 7 words");
static_assert(sizeof(Vector4) == 4 * sizeof(u32), "a plane travels as 4 words");

constexpr u32 kFrustumWords = u32(sizeof(Frustum) / sizeof(u32));
constexpr u32 kPlaneWords = u32(sizeof(Vector4) / sizeof(u32));

// Not above the minimum (or not a number) gives the minimum; at or above the maximum
// gives the maximum.
f32 clampDistance(f32 d) {
    if (!(d > kMinFrustumDistance))
        return kMinFrustumDistance;
    return d >= kMaxFrustumDistance ? kMaxFrustumDistance : d;
}

// Only a perspective frustum (type 0) is clamped.
Frustum clampedFrustum(const Frustum& frustum) {
    Frustum f = frustum;
    if (f.type == 0) {
        f.near = clampDistance(f.near);
        f.far = clampDistance(f.far);
    }
    return f;
}

// A count the camera's plane set can take; planes must be given when count is not 0.
bool validPlanes(const Vector4* planes, int count, int maxCount) {
    return count >= 0 && count <= maxCount && (count == 0 || planes);
}

void writePlanes(CommandRecord& record, const Vector4* planes, int count) {
    record.word(u32(count));
    for (int i = 0; i < count; ++i)
        record.words(&planes[i], kPlaneWords);
}

} // namespace

Camera* Camera::create() {
    System::MutexGuard guard(libraryLock());
    if (!commandPathOpen())
        return nullptr;
    // Every earlier command applied and every traversal ended; the lock stays held, so
    // nothing is applied while the camera is built.
    finishAPICommands();
    ImpCamera* imp = ImpCamera::create();
    if (!imp)
        return nullptr;
    void* block = allocate(sizeof(Camera), kCameraBlockTag);
    if (!block) {
        ImpCamera::destroy(imp);
        return nullptr;
    }
    Camera* camera = new (block) Camera(imp);
    imp->setOwner(camera);
    return camera;
}

Camera::~Camera() {
    ImpCamera::destroy(m_imp);
    m_imp = nullptr;
}

void Camera::setProperties(unsigned int properties) {
    CommandRecord(kCommandSetCameraProperties).pointer(m_imp).word(properties);
}

void Camera::setBitmask(unsigned int mask) { CommandRecord(kCommandSetCameraBitmask).pointer(m_imp).word(mask); }

void Camera::setCell(Cell* cell) { CommandRecord(kCommandSetCameraCell).pointer(m_imp).pointer(cell); }

void Camera::setFrustum(const Frustum& frustum) {
    const Frustum f = clampedFrustum(frustum);
    if (!(f.far > f.near))
        return;
    CommandRecord(kCommandSetFrustum).pointer(m_imp).words(&f, kFrustumWords);
}

void Camera::setCullPlanes(const Vector4* planes, int count, Space space) {
    if (!validPlanes(planes, count, kMaxCullPlanes))
        return;
    CommandRecord record(kCommandSetCullPlanes);
    record.pointer(m_imp);
    writePlanes(record, planes, count);
    record.word(u32(space));
}

void Camera::setFrustumAndCullPlanes(const Frustum& frustum, const Vector4* planes, int count, Space space) {
    if (!validPlanes(planes, count, kMaxCullPlanes - kFrustumPlanes))
        return;
    const Frustum f = clampedFrustum(frustum);
    CommandRecord record(kCommandSetFrustumAndCullPlanes);
    record.pointer(m_imp).words(&f, kFrustumWords);
    writePlanes(record, planes, count);
    record.word(u32(space));
}

void Camera::setTilingScenario(const Tile* tiles, int count) {
    if (count < 0 || count > kMaxTiles || (count > 0 && !tiles))
        return;
    CommandRecord record(kCommandSetTilingScenario);
    record.pointer(m_imp).word(u32(count));
    // Each tile as its words 3, 1, 0 and 2.
    for (int i = 0; i < count; ++i)
        record.word(u32(tiles[i].bottom)).word(u32(tiles[i].top)).word(u32(tiles[i].left)).word(u32(tiles[i].right));
}

void Camera::setCameraToCellMatrix(const Matrix4x4& matrix) {
    Matrix3x4 m;
    matrixFromHost(m, matrix);
    CommandRecord(kCommandSetCameraToCellMatrix).pointer(m_imp).words(m.m, kMatrix3x4Elements);
}

void Camera::resolveVisibility() const { CommandRecord(kCommandResolveVisibility).pointer(m_imp); }

void Camera::processVisibility(Commander* commander) { m_imp->processVisibility(commander); }

} // namespace Kavro::QZ
