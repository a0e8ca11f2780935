// Stand-ins for the parts that apply the API commands, until they arrive: a camera
// implementation that only counts itself, a slot table of objects that holds their model
// references, and cells that only count themselves. Every other setter is accepted and
// changes nothing.
#include "kavroCommandSeams.hpp"

#include "kavroAPIWorker.hpp"
#include "kavroArray.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroNewObject.hpp"
#include "kavroWrapper.hpp"

namespace Kavro {

// --- Cameras ---

class ImpCamera {
public:
    ImpCamera() { addLiveObject(kLiveCameras); }
    ~ImpCamera() { removeLiveObject(kLiveCameras); }

    QZ::Camera* m_owner = nullptr;
};

ImpCamera* createImpCamera() { return newObject<ImpCamera>("ImpCamera"); }
void setImpCameraOwner(ImpCamera* imp, QZ::Camera* owner) { imp->m_owner = owner; }
void destroyImpCamera(ImpCamera* imp) { deleteObject(imp); }
// No traversal runs yet: unless a test stands in for one, the request is complete as soon
// as it is handed out, so the worker does not wait for a traversal that never comes.
std::atomic<bool> g_requestsCompleteAtHandOut{true};
void resolveCameraVisibility(ImpCamera*, APIWorkerContext&) {
    if (g_requestsCompleteAtHandOut.load(std::memory_order_relaxed))
        System::releaseSemaphore(g_requestDoneSemaphore);
}
void processCameraVisibility(ImpCamera*, QZ::Commander*) {}
void setCameraProperties(ImpCamera*, u32) {}
void setCameraBitmask(ImpCamera*, u32) {}
void setCameraCell(ImpCamera*, QZ::Cell*) {}
void setCameraFrustum(ImpCamera*, const Frustum&) {}
void setCameraCullPlanes(ImpCamera*, const Vector4*, i32, i32) {}
void setCameraFrustumAndCullPlanes(ImpCamera*, const Frustum&, const Vector4*, i32, i32) {}
void setCameraTilingScenario(ImpCamera*, const Tile*, i32) {}
void setCameraToCellMatrix(ImpCamera*, const Matrix3x4&) {}
void updateObjectBitmaskOnCameras(i32, u32) {}

// --- Object store ---

namespace {

// The model of every slot given out; slots are not reused.
Array<QZ::Model*> s_slotModels;
i32 s_slotCount = 0;

} // namespace

void initObjectStore() { s_slotCount = 0; }

void exitObjectStore() {
    s_slotModels.destroy();
    s_slotCount = 0;
}

void createObjectInStore(QZ::Object* object, QZ::Model* model) {
    const i32 index = s_slotCount++;
    if (index >= s_slotModels.capacity())
        s_slotModels.resize(s_slotModels.capacity() * 2 + 8);
    s_slotModels[index] = model;
    model->applyAddReference();
    HandleAccess::setObjectIndex(object, index);
    addLiveObject(kLiveObjects);
}

void releaseObjectFromStore(QZ::Object* object) {
    const i32 index = HandleAccess::handle(object)->getIndex();
    QZ::Model* model = s_slotModels[index];
    s_slotModels[index] = nullptr;
    removeLiveObject(kLiveObjects);
    model->applyRelease();
}

void setObjectModel(i32 index, QZ::Model* model) {
    // The new reference first, so that giving the same model again keeps it alive.
    model->applyAddReference();
    QZ::Model* old = s_slotModels[index];
    s_slotModels[index] = model;
    old->applyRelease();
}

void setObjectMatrix(i32, const Matrix3x4&) {}
void setObjectCell(i32, QZ::Cell*) {}
void setObjectEnabled(i32, bool) {}
void setObjectAlwaysVisible(i32, bool) {}
void setObjectOccluder(i32, bool) {}
void setObjectRenderCost(i32, u32) {}
void setObjectUserPointer(i32, void*) {}
void setObjectCullDistance(i32, f32, f32) {}
void setObjectBitmask(i32, u32) {}
void setObjectTomeID(i32, u32) {}

// --- Cells ---

class ImpCell {
public:
    ImpCell() { addLiveObject(kLiveCells); }
    ~ImpCell() { removeLiveObject(kLiveCells); }
};

size_t impCellSize() { return sizeof(ImpCell); }
void constructImpCell(ImpCell* storage) { new (storage) ImpCell(); }
void destroyImpCell(ImpCell* cell) { cell->~ImpCell(); }
void setImpCellMatrix(ImpCell*, const Matrix3x4&) {}

// --- Precomputed data ---

void setImpCellTome(ImpCell*, const Tome*) {}

} // namespace Kavro
