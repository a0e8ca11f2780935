// The word of a public Object that names its slot in the object store. API commands name
// an object by the handle's address; the worker assigns the index when it creates it.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

namespace QZ {
class Model;
}

class ObjectHandle {
public:
    i32 getIndex() const { return m_index; }
    // Moves the object to another slot: its instances in its cell's database are renamed.
    void setIndex(i32 index);

    // Takes a slot and creates the object in it with the model, at the identity matrix.
    void create(QZ::Model* model);
    // Destroys the object and frees its slot.
    void release();

private:
    i32 m_index = -1;
};

} // namespace Kavro
