// Object handles: blocks from the object pool, and the records of their setters.
#include "kavroObject.hpp"

#include "kavroCommandRecord.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroHostMatrix.hpp"

namespace Kavro::QZ {

// Turns calls on an object handle into recorded commands that the worker applies to the object
// store. Creation builds the handle in a pool block at once, then records the command that gives
// it a slot. Setters record the handle's address rather than its slot index, which can change when
// slots are swapped.
Object* Object::create(Model* model) {
    if (!model)
        return nullptr;
    System::MutexGuard guard(libraryLock());
    if (!commandPathOpen())
        return nullptr;
    void* block = allocateObjectBlock();
    if (!block)
        return nullptr;
    // Built here rather than on the worker, so the host holds a live object from the
    // start; the worker gives it its slot.
    Object* object = new (block) Object();
    CommandRecord(kCommandCreateObject).pointer(model).pointer(block);
    return object;
}

Object::~Object() = default;

void Object::destroy() {
    // The handle is released while the object is still alive; the block goes back last because the
    // destructor runs inside it.
    m_handle.release();
    this->~Object();
    releaseObjectBlock(this);
}

void Object::setObjectToCellMatrix(const Matrix4x4& matrix) {
    Matrix3x4 scratch;
    CommandRecord(kCommandSetObjectToCellMatrix).pointer(&m_handle).words(hostRows(matrix, scratch), kMatrix3x4Elements);
}

// A null cell is recorded too: it takes the object out of its current cell.
void Object::setCell(Cell* cell) { CommandRecord(kCommandSetObjectCell).pointer(&m_handle).pointer(cell); }

void Object::setModel(Model* model) {
    // Null stops here because the worker reads the new model's box to rebuild the world box.
    if (!model)
        return;
    CommandRecord(kCommandSetObjectModel).pointer(&m_handle).pointer(model);
}

void Object::set(Property property, bool value) {
    if (property != ENABLED && property != ALWAYS_VISIBLE && property != OCCLUDER)
        return;
    CommandRecord(kCommandSetObjectProperty).pointer(&m_handle).word(u32(property)).word(value ? 1 : 0);
}

void Object::setRenderCost(RenderCost cost) {
    if (cost != RENDERCOST_LOW && cost != RENDERCOST_MEDIUM && cost != RENDERCOST_HIGH)
        return;
    CommandRecord(kCommandSetObjectRenderCost).pointer(&m_handle).word(u32(cost));
}

// Values are recorded as given; the store raises a near distance of -5 to 0, and 0 for both turns
// the distance test off.
void Object::setCullDistance(float nearDistance, float farDistance) {
    CommandRecord(kCommandSetCullDistance).pointer(&m_handle).floatWord(nearDistance).floatWord(farDistance);
}

void Object::setBitmask(unsigned int mask) { CommandRecord(kCommandSetObjectBitmask).pointer(&m_handle).word(mask); }

void Object::setTomeID(unsigned int id) { CommandRecord(kCommandSetTomeID).pointer(&m_handle).word(id); }

} // namespace Kavro::QZ
