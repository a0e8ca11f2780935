// The object store's and the cells' side of the API commands: the worker's handlers of
// object creation and release, the object setters and the cells' life.
#include "kavroCommandSeams.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCell.hpp"
#include "kavroObjectData.hpp"

namespace Kavro {

// --- Object store ---

// The object's slot index goes into its handle and its index word before the object is
// built in the slot, at the identity matrix.
void createObjectInStore(QZ::Object* object, QZ::Model* model) {
    HandleAccess::setObjectIndex(object, -1);
    const i32 index = g_objectDataStorage.allocateSlot();
    HandleAccess::setObjectIndex(object, index);
    g_objectData.create(index, object, model);
    g_objectData.setMatrix(index, Matrix3x4::identity());
}

void releaseObjectFromStore(QZ::Object* object) {
    const i32 index = HandleAccess::handle(object)->getIndex();
    g_objectData.destroy(index);
    g_objectDataStorage.freeSlot(index);
}

void setObjectMatrix(i32 index, const Matrix3x4& matrix) { g_objectData.setMatrix(index, matrix); }

void setObjectCell(i32 index, QZ::Cell* cell) {
    g_objectData.setCell(index, cell ? impCellOf(cell) : nullptr);
    g_objectData.updatePrecompLink(index);
}

void setObjectModel(i32 index, QZ::Model* model) { g_objectData.setModel(index, model); }
void setObjectEnabled(i32 index, bool enabled) { g_objectData.setEnabled(index, enabled); }
void setObjectAlwaysVisible(i32 index, bool alwaysVisible) { g_objectData.setAlwaysVisible(index, alwaysVisible); }
void setObjectOccluder(i32 index, bool occluder) { g_objectData.setOccluder(index, occluder); }
void setObjectRenderCost(i32 index, u32 cost) { g_objectData.setRenderCost(index, cost); }
void setObjectUserPointer(i32 index, void* pointer) { g_objectData.setUserPointer(index, pointer); }

void setObjectCullDistance(i32 index, f32 nearDistance, f32 farDistance) {
    g_objectData.setCullDistance(index, nearDistance, farDistance);
}

void setObjectBitmask(i32 index, u32 mask) { g_objectData.setBitmask(index, mask); }
void setObjectTomeID(i32 index, u32 id) { g_objectData.setTomeID(index, id); }

// --- Cells ---

static_assert(alignof(ImpCell) <= kEmbeddedAlignment, "the ImpCell follows its Cell at that alignment");

size_t impCellSize() { return sizeof(ImpCell); }
void constructImpCell(ImpCell* storage) { new (storage) ImpCell(); }
void destroyImpCell(ImpCell* cell) { cell->~ImpCell(); }
void setImpCellMatrix(ImpCell* cell, const Matrix3x4& matrix) { cell->setMatrix(matrix); }

// --- Precomputed data ---

void setImpCellTome(ImpCell* cell, const Tome* tome) { cell->setTome(tome); }

} // namespace Kavro
