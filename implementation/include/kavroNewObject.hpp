// Construction of library objects in blocks from allocate, and their destruction.
#pragma once

#include "kavroMemory.hpp"

#include <new>
#include <utility>

namespace Kavro {

// A T built in a block tagged with its owner's name, or null when no memory is left.
template <class T, class... Args>
T* newObject(const char* tag, Args&&... args) {
    void* block = allocate(sizeof(T), tag);
    return block ? new (block) T(std::forward<Args>(args)...) : nullptr;
}

// Destroys an object made by newObject and returns its block; null does nothing.
template <class T>
void deleteObject(T* object) {
    if (!object)
        return;
    object->~T();
    deallocate(object);
}

} // namespace Kavro
