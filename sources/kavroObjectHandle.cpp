// An Object's handle in the object store: taking and freeing its slot.
#include "kavroHandleAccess.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroObjectData.hpp"

namespace Kavro {

// The slot index goes into the handle and the index word before the object is built in
// the slot, at the identity matrix. Without a slot the handle stays valid and counted, an
// object in no cell whose commands are dropped.
void ObjectHandle::create(QZ::Object* object, QZ::Model* model) {
    HandleAccess::setObjectIndex(object, kNoSlot);
    const i32 index = g_objectDataStorage.allocateSlot();
    if (index == kNoSlot) {
        addLiveObject(kLiveObjects);
        return;
    }
    HandleAccess::setObjectIndex(object, index);
    g_objectData.create(index, object, model);
    g_objectData.setMatrix(index, Matrix3x4::identity());
}

void ObjectHandle::release() {
    const i32 index = m_index;
    if (index == kNoSlot) {
        removeLiveObject(kLiveObjects);
        return;
    }
    g_objectData.destroy(index);
    g_objectDataStorage.freeSlot(index);
}

} // namespace Kavro
