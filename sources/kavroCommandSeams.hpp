// Where the API commands meet the parts of the library that apply them: the camera
// implementation, the object store, cells and the precomputed-data binding. Every
// function runs on the API worker thread unless it says otherwise. Until those parts
// arrive, kavroCommandSeams.cpp gives each family a small stand-in.
#pragma once

#include "kavroFrustum.hpp"
#include "kavroMatrix3x4.hpp"
#include "kavroTile.hpp"

#include <atomic>

#include <cstddef>

namespace Kavro {

class ImpCamera;
class ImpCell;
class Tome;
struct APIWorkerContext;

namespace QZ {
class Camera;
class Cell;
class Commander;
class Model;
class Object;
} // namespace QZ

// --- Cameras (ImpCamera) ---

// Builds a camera's implementation on the calling host thread, which holds the API lock
// with the worker drained (Camera::create). Null when it cannot be built.
ImpCamera* createImpCamera();
// The public camera that owns imp; set right after both exist.
void setImpCameraOwner(ImpCamera* imp, QZ::Camera* owner);
// Destructs and frees the implementation (from the camera's destructor).
void destroyImpCamera(ImpCamera* imp);
// Command 1: writes the timing values (from the context's command-32 words) to the
// camera's timing stream and hands out one visibility request, whose traversal releases
// g_requestDoneSemaphore once; the worker waits for it before its next command.
void resolveCameraVisibility(ImpCamera* imp, APIWorkerContext& context);
// While no traversal exists, true: each request ends as it is handed out. A test that
// plays the traversal sets it false and releases g_requestDoneSemaphore itself.
extern std::atomic<bool> g_requestsCompleteAtHandOut;
// Camera::processVisibility, on the calling host thread without the API lock.
void processCameraVisibility(ImpCamera* imp, QZ::Commander* commander);
void setCameraProperties(ImpCamera* imp, u32 properties);
void setCameraBitmask(ImpCamera* imp, u32 mask);
void setCameraCell(ImpCamera* imp, QZ::Cell* cell);
// Clears the camera's cull volume, then sets the frustum.
void setCameraFrustum(ImpCamera* imp, const Frustum& frustum);
void setCameraCullPlanes(ImpCamera* imp, const Vector4* planes, i32 count, i32 space);
void setCameraFrustumAndCullPlanes(ImpCamera* imp, const Frustum& frustum, const Vector4* planes, i32 count,
                                   i32 space);
void setCameraTilingScenario(ImpCamera* imp, const Tile* tiles, i32 count);
void setCameraToCellMatrix(ImpCamera* imp, const Matrix3x4& matrix);
// An object's new bitmask, on the history of every camera.
void updateObjectBitmaskOnCameras(i32 index, u32 mask);

// --- Object store (ObjectData, ObjectHandle) ---

// Gives the object a slot (its index in the handle and in the index word) that holds one
// reference on the model.
void createObjectInStore(QZ::Object* object, QZ::Model* model);
// Tears the object's data down and frees its slot (from Object::destroy).
void releaseObjectFromStore(QZ::Object* object);
void setObjectMatrix(i32 index, const Matrix3x4& matrix);
// Also matches the object against the new cell's precomputed data.
void setObjectCell(i32 index, QZ::Cell* cell);
void setObjectModel(i32 index, QZ::Model* model);
void setObjectEnabled(i32 index, bool enabled);
void setObjectAlwaysVisible(i32 index, bool alwaysVisible);
void setObjectOccluder(i32 index, bool occluder);
// cost is 0, 1 or 2.
void setObjectRenderCost(i32 index, u32 cost);
void setObjectUserPointer(i32 index, void* pointer);
void setObjectCullDistance(i32 index, f32 nearDistance, f32 farDistance);
void setObjectBitmask(i32 index, u32 mask);
void setObjectTomeID(i32 index, u32 id);

// --- Cells (ImpCell), embedded after their public Cell ---

// Bytes of the ImpCell, for the size of a cell's block.
size_t impCellSize();
void constructImpCell(ImpCell* storage);
void destroyImpCell(ImpCell* cell);
// Command 20, which no call of the library sends.
void setImpCellMatrix(ImpCell* cell, const Matrix3x4& matrix);

// --- Precomputed data ---

// Binds the cell's Tome (null: unbinds).
void setImpCellTome(ImpCell* cell, const Tome* tome);

} // namespace Kavro
