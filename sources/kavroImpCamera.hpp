// The implementation object behind a public Camera: the camera state the API commands
// set, and the hand-out of its visibility requests. Built on the thread that calls
// Camera::create; every other call runs on the API worker thread unless it says otherwise.
// Until the cameras arrive, kavroImpCameraStandIn.cpp gives this interface a small body.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroMatrix3x4.hpp"
#include "kavroTile.hpp"

namespace Kavro {

struct APIWorkerContext;

namespace QZ {
class Camera;
class Cell;
class Commander;
} // namespace QZ

class ImpCamera {
public:
    // Built on the calling host thread, which holds the API lock with the worker drained
    // (Camera::create). Null when it cannot be built.
    static ImpCamera* create();
    // Destructs and frees the implementation (from the camera's destructor).
    static void destroy(ImpCamera* imp);

    ImpCamera();
    ~ImpCamera();
    ImpCamera(const ImpCamera&) = delete;
    ImpCamera& operator=(const ImpCamera&) = delete;

    // The public camera that owns this; set right after both exist.
    void setOwner(QZ::Camera* owner) { m_owner = owner; }

    // Command 1: hands out one visibility request of the camera imp names, whose
    // traversal releases the worker's request-done semaphore once; the worker waits for
    // it before its next command.
    static void resolveVisibility(ImpCamera* imp, APIWorkerContext& context);
    // Camera::processVisibility, on the calling host thread without the API lock.
    void processVisibility(QZ::Commander* commander);

    void setProperties(u32 properties);
    void setBitmask(u32 mask);
    void setCell(QZ::Cell* cell);
    // Clears the camera's cull volume, then sets the frustum.
    void setFrustum(const Frustum& frustum);
    void setCullPlanes(const Vector4* planes, i32 count, i32 space);
    void setFrustumAndCullPlanes(const Frustum& frustum, const Vector4* planes, i32 count, i32 space);
    void setTilingScenario(const Tile* tiles, i32 count);
    void setCameraToCellMatrix(const Matrix3x4& matrix);

private:
    // imp is one of the live cameras; imp is compared, not read.
    static bool isLive(const ImpCamera* imp);

    // The stand-in's state: the list of live cameras, the owner, the cell and the
    // request counter.
    ImpCamera* m_next = nullptr;
    QZ::Camera* m_owner = nullptr;
    QZ::Cell* m_cell = nullptr;
    u32 m_requestCount = 0;
};

} // namespace Kavro
