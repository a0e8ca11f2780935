// Reference counting of every public handle: the host's calls write commands, the API
// worker applies them.
#include "kavroReferenceCount.hpp"

#include "kavroCommandRecord.hpp"
#include "kavroMemory.hpp"

namespace Kavro::QZ {

ReferenceCount::~ReferenceCount() = default;

void ReferenceCount::destroy() {
    this->~ReferenceCount();
    deallocate(this);
}

void ReferenceCount::addReference() { CommandRecord(kCommandAddReference).pointer(this); }

void ReferenceCount::release() const {
    // Hosts release through null handles. The compiler may take this as non-null, so the
    // test goes through a value it cannot see into.
    const ReferenceCount* self = this;
    asm("" : "+r"(self));
    if (!self)
        return;
    CommandRecord(kCommandRelease).pointer(self);
}

void ReferenceCount::setUserPointer(void* pointer) {
    CommandRecord(kCommandSetUserPointer).pointer(this).pointer(pointer);
}

} // namespace Kavro::QZ
