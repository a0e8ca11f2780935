// Creation and release of an object's slot through its handle.
#include "kavroObjectHandle.hpp"

#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroObjectData.hpp"

namespace Kavro {

void ObjectHandle::setIndex(i32 index) {
    if (ImpCell* cell = g_objectData.getCell(m_index))
        cell->getDatabase()->renameObject(m_index, index);
    m_index = index;
}

void ObjectHandle::create(QZ::Model* model) {
    m_index = -1;
    i32 index = g_objectDataStorage.allocateSlot();
    m_index = index;
    g_objectData.create(index, this, model);
    g_objectData.setMatrix(index, Matrix3x4::identity());
}

void ObjectHandle::release() {
    g_objectData.destroy(m_index);
    g_objectDataStorage.freeSlot(m_index);
}

} // namespace Kavro
