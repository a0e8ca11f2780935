// An Object's handle in the object store: taking and freeing its slot.
#include "kavroHandleAccess.hpp"
#include "kavroObjectData.hpp"

namespace Kavro {

// The slot index goes into the handle and the index word before the object is built in
// the slot, at the identity matrix.
void ObjectHandle::create(QZ::Object* object, QZ::Model* model) {
    HandleAccess::setObjectIndex(object, -1);
    const i32 index = g_objectDataStorage.allocateSlot();
    HandleAccess::setObjectIndex(object, index);
    g_objectData.create(index, object, model);
    g_objectData.setMatrix(index, Matrix3x4::identity());
}

void ObjectHandle::release() {
    const i32 index = m_index;
    g_objectData.destroy(index);
    g_objectDataStorage.freeSlot(index);
}

} // namespace Kavro
