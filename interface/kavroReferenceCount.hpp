// Base of every scene handle of the exported interface: reference counting and the user
// pointer. Counts change only on the library's API worker thread, in call order.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {
struct HandleAccess;
}

namespace Kavro::QZ {

class KAVRO_API ReferenceCount {
public:
    // One more reference.
    void addReference();
    // Gives up one reference; the object is destroyed when none is left, so make no
    // further call on it. Does nothing on a null pointer.
    void release() const;
    // The pointer reported with an Object when it is visible; no effect on other handles.
    void setUserPointer(void* pointer);

protected:
    ReferenceCount() = default;
    virtual ~ReferenceCount();
    // Destructs the object and gives its block back; runs when the last reference goes.
    virtual void destroy();

private:
    // The count itself and the object's slot index change on the library's API worker
    // thread only, through HandleAccess.
    friend struct Kavro::HandleAccess;

    ReferenceCount(const ReferenceCount&) = delete;
    ReferenceCount& operator=(const ReferenceCount&) = delete;

    i32 m_objectIndex = -1;
    i32 m_referenceCount = 1;
};

} // namespace Kavro::QZ
