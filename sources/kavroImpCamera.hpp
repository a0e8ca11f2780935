// The camera behind a public Camera: its frustum and projection, camera-to-cell matrix,
// cull planes and volume, viewport and tiling, bitmask, cell, property word, depth offset,
// its own streams and its history. Built on the thread of Camera::create (API lock held,
// worker drained); every other operation runs on the API worker. The traversal never reads
// an ImpCamera: each request carries a copy of what it needs.
#pragma once

#include "kavroCameraHistory.hpp"
#include "kavroCullPlaneSet.hpp"
#include "kavroCullVolume.hpp"
#include "kavroDataStream.hpp"
#include "kavroFrustum.hpp"
#include "kavroStatistics.hpp"
#include "kavroTileSet.hpp"
#include "kavroViewerData.hpp"
#include "kavroVisibilityQuery.hpp"

namespace Kavro {

struct AABB;
struct APIWorkerContext;
struct WorkerData;
struct PrecompQueryData;
class PrecompWrapper;

namespace QZ {
class Camera;
class Cell;
class Commander;
} // namespace QZ

// Bits of the camera flags.
enum ImpCameraFlag : u8 {
    kCameraConstructed = 0x2,
    kCameraFullViewport = 0x4,
    kCameraOrthographic = 0x10,
};

inline constexpr u32 kInitialRequestCounter = 128;
inline constexpr u32 kAllCameraBits = 0xFFFFFFFFu;

// Words of the camera's own streams.
inline constexpr u32 kCommanderInitStreamWords = 512;
inline constexpr u32 kResultsStreamWords = 10000;
inline constexpr u32 kQueryDataStreamWords = 20000;
inline constexpr u32 kQueryDataStream2Words = 512;
inline constexpr u32 kTimingStreamWords = 512;

class ImpCamera {
public:
    // A camera in the camera list with its streams and history sized to the object store
    // and the database; the first one also starts the data shared by all cameras. Null
    // when any of it cannot be allocated.
    static ImpCamera* create();
    // Destroys the camera and frees its block; the last camera ends the shared data.
    static void destroy(ImpCamera* camera);

    // Only through create and destroy: construction alone leaves the camera out of the list.
    ImpCamera();
    ~ImpCamera();
    ImpCamera(const ImpCamera&) = delete;
    ImpCamera& operator=(const ImpCamera&) = delete;

    // The public camera that owns this; set right after both exist.
    void setOwner(QZ::Camera* owner) { m_owner = owner; }
    QZ::Camera* getOwner() const { return m_owner; }

    // Command 1: hands out one visibility request of the camera imp names, whose
    // traversal releases the worker's request-done semaphore once; the worker waits for
    // it before its next command.
    static void resolveVisibility(ImpCamera* imp, APIWorkerContext& context);
    // Camera::processVisibility, on the calling host thread without the API lock.
    void processVisibility(QZ::Commander* commander);
    // imp is one of the live cameras; imp is compared, not read.
    static bool isLive(const ImpCamera* imp);

    // Settings, one per API command.
    void setProperties(u32 word);
    void setBitmask(u32 mask);
    void setCell(QZ::Cell* cell);
    // A degenerate frustum keeps the camera as it was. Otherwise the frustum's six planes
    // replace the cull planes, in camera space, and the cull volume is cleared.
    void setFrustum(const Frustum& frustum);
    void setCullPlanes(const Vector4* planes, i32 count, i32 space);
    // The frustum's planes and the host's, fixed in cell space with the current
    // camera-to-cell matrix: a later matrix does not move them.
    void setFrustumAndCullPlanes(const Frustum& frustum, const Vector4* planes, i32 count, i32 space);
    void setCullBox(const Vector3& min, const Vector3& max);
    void setCullVolumeBox(const Vector3& min, const Vector3& max);
    void setCullVolumeSphere(const Vector3& centre, f32 radius);
    void setCameraToCellMatrix(const Matrix3x4& matrix);
    void setTilingScenario(const Tile* tiles, i32 count);
    void setDepthRange(f32 nearDistance, f32 farDistance, f32 factor);

    void getViewer(ViewerData& out) const;
    u32 getProperties() const { return m_query->getProperties(); }

    // Operations nothing in the library calls yet.
    // Crops the view to the full viewport rectangle, rounded out to whole pixels; false
    // when nothing of the viewport is left.
    bool cropViewport();
    void getNearRectBox(AABB& out) const;
    bool isValid() const;
    // The frustum (corners moved by matrix) swept along direction, then those of the given
    // planes (moved by matrix) that face against the direction; all in cell space.
    void setShadowPlanes(const Frustum& frustum, const Matrix3x4& matrix, const Vector4* planes, i32 count,
                         const Vector3& direction);
    // Switching on empties every camera's samples; each sample is every statistic's value,
    // after which the statistics are reset.
    static void setStatisticsRecording(bool on);
    void recordStatistics();
    void clearStatisticsSamples();
    i32 statisticsSampleCount() const { return m_sampleCount; }
    f32 statisticsSample(u32 statistic, i32 sample) const { return m_samples[statistic][sample]; }

    // The history upkeep on every live camera, from the object store and the database.
    static void resetObjectEntry(i32 slot);
    static void swapObjectEntries(i32 a, i32 b);
    // False when some camera's history could not grow; each then keeps the count it had
    // or the new one, and the caller puts every camera back to the count it keeps.
    static bool resizeObjectEntries(i32 count);
    static void updateObjectBitmask(i32 slot, u32 objectMask);
    static void resetNodeEntry(i32 node);
    static void swapNodeEntries(i32 a, i32 b);
    static bool resizeNodeEntries(i32 count);

    // Library::exit: the cameras the host still holds cannot be used after it, so their
    // streams, history and shared data are given back and the list is emptied; their
    // public handles stay with the host, whose later calls find no command path.
    static void destroyAll();
    static ImpCamera* cameraList() { return s_cameraList; }
    // The data all cameras share while one exists (kavroSharedCameraData.cpp).
    static WorkerData* s_workerData;
    // The precomputed query inputs of the request being packed, shared by all cameras
    // (kavroCameraPrecompQuery.cpp): refilled from the cell's binding and returned for
    // the request, or null (the request then goes without precomputed data) when memory
    // is refused.
    static PrecompQueryData* queryPrecomp(const PrecompWrapper& wrapper);
    // With the last camera: the record and its per-object array are freed.
    static void releasePrecompQueryData();
    static PrecompQueryData* s_precompQueryData;
    ImpCamera* next() const { return m_next; }

    // What a visibility request reads.
    VisibilityQuery& query() { return *m_query; }
    CameraHistory& history() { return m_history; }
    const CullPlaneSet& planes() const { return m_planes; }
    const CullVolume& cullVolume() const { return m_cullVolume; }
    TileSet& tileSet() { return m_tiles; }
    const Matrix3x4& cameraToCell() const { return m_cameraToCell; }
    const Matrix3x4& cellToCamera() const { return m_cellToCamera; }
    const Matrix4x4& projection() const { return m_projection; }
    const Frustum& givenFrustum() const { return m_givenFrustum; }
    const Frustum& effectiveFrustum() const { return m_frustum; }
    // x0, x1, y0, y1.
    const f32* viewport() const { return m_viewport; }
    bool isOrthographic() const { return (m_flags & kCameraOrthographic) != 0; }
    u8 flags() const { return m_flags; }
    u32 getBitmask() const { return m_bitmask; }
    f32 getDepthOffset() const { return m_depthOffset; }
    QZ::Cell* getCell() const { return m_cell; }
    QZ::Cell* getLastRequestCell() const { return m_lastRequestCell; }
    void setLastRequestCell(QZ::Cell* cell) { m_lastRequestCell = cell; }
    u32 getRequestCounter() const { return m_requestCounter; }
    // One more request; returns the new counter, the camera frame of its history.
    u32 countRequest() { return ++m_requestCounter; }
    DataStream* commanderInitStream() const { return m_commanderInitStream; }
    DataStream* results() const { return m_results; }
    DataStream* queryDataStream() const { return m_queryDataStream; }
    DataStream* queryDataStream2() const { return m_queryDataStream2; }
    DataStream& timingStream() { return m_timingStream; }

private:
    // Builds what can fail: the query state and the streams; false when any is missing.
    bool createParts();
    void releaseParts();
    // The projection, planes, depth offset and tiling of a (non-degenerate) frustum.
    void update(const Frustum& frustum);
    struct ListLinks;
    void linkFirst();
    void unlink();
    template <class F>
    static void forEachCamera(F f) {
        for (ImpCamera* c = s_cameraList; c; c = c->m_next)
            f(*c);
    }

    static ImpCamera* s_cameraList;
    static bool s_recordingStatistics;

    Array<f32> m_samples[kStatisticCount];
    i32 m_sampleCapacity = 0;
    i32 m_sampleCount = 0;
    Frustum m_givenFrustum;
    f32 m_fullViewport[4] = {};
    ImpCamera* m_previous = nullptr;
    ImpCamera* m_next = nullptr;
    Frustum m_frustum;
    f32 m_viewport[4] = {};
    CullPlaneSet m_planes;
    CullVolume m_cullVolume;
    Matrix3x4 m_cameraToCell = Matrix3x4::identity();
    Matrix3x4 m_cellToCamera = Matrix3x4::identity();
    Matrix4x4 m_projection;
    Matrix4x4 m_secondProjection;
    Vector3 m_previousPosition;
    QZ::Cell* m_cell = nullptr;
    QZ::Cell* m_lastRequestCell = nullptr;
    QZ::Camera* m_owner = nullptr;
    VisibilityQuery* m_query = nullptr;
    u8 m_flags = 0;
    u32 m_requestCounter = kInitialRequestCounter;
    f32 m_depthOffset = 0.0f;
    DataStream* m_commanderInitStream = nullptr;
    CameraHistory m_history;
    DataStream* m_results = nullptr;
    DataStream* m_queryDataStream = nullptr;
    DataStream* m_queryDataStream2 = nullptr;
    DataStream m_timingStream{kTimingStreamWords};
    u32 m_bitmask = kAllCameraBits;
    TileSet m_tiles;
};

} // namespace Kavro
