// An Object's handle in the object store: taking and freeing its slot.
#include "kavroHandleAccess.hpp"
#include "kavroObjectData.hpp"

namespace Kavro {

// The slot index goes into the handle and the index word before the object is built in
// the slot, at the identity matrix. An object refused a slot keeps the index kNoSlot: it
// has no instance, and every command on it is dropped.
void ObjectHandle::create(QZ::Object* object, QZ::Model* model) {
    HandleAccess::setObjectIndex(object, kNoSlot);
    const i32 index = g_objectDataStorage.allocateSlot();
    if (index == kNoSlot)
        return;
    HandleAccess::setObjectIndex(object, index);
    g_objectData.create(index, object, model);
    g_objectData.setMatrix(index, Matrix3x4::identity());
}

void ObjectHandle::release() {
    const i32 index = m_index;
    if (index == kNoSlot)
        return;
    g_objectData.destroy(index);
    g_objectDataStorage.freeSlot(index);
}

} // namespace Kavro
