// Checking, preparing and loading Tome blocks. Nothing in the library calls these: a host
// uses them to turn a file or buffer into a block it hands to Cell::setTome.
#pragma once

#include "kavroTome.hpp"
#include "kavroTomeStatus.hpp"

namespace Kavro::Runtime {

// Where the loaders take block memory from; without one the library's allocator serves.
class TomeAllocator {
public:
    virtual ~TomeAllocator() = default;
    virtual void* allocate(u32 byteCount) = 0;
    virtual void release(void* block) = 0;
};

// Null, alignment, magic (either byte order) and version.
TomeStatus validateTome(const void* block);
// TOME_BUFFER_TOO_SMALL when the buffer cannot hold the header or the block's size word;
// else validateTome. On TOME_OK the block is stored through out (when given).
TomeStatus getTomeFromBuffer(Tome** out, void* block, u32 bufferSize);
// Turns a byte-swapped block into native order (never more than bufferSize bytes), then
// checks it as getTomeFromBuffer does. A refused block is left unchanged.
TomeStatus prepareTome(void* block, u32 bufferSize);

// A prepared copy of size bytes, or null (also for versions below 3).
Tome* loadTomeFromMemory(const void* source, u32 size, TomeAllocator* allocator);
// A prepared block from a file, or null when it cannot be opened, sized or read whole.
Tome* loadTomeFromFile(const char* path, TomeAllocator* allocator);

// A 16-byte aligned block of size bytes; the word before it records where the raw
// allocation starts, so freeTome can give it back.
void* allocateTomeBlock(u32 size, TomeAllocator* allocator);
void freeTome(const void* block, TomeAllocator* allocator);

// Byte-swaps floor(byteCount / 4) words in place.
void swapWords32(void* words, u32 byteCount);
constexpr u32 swapWord32(u32 x) {
    return (x >> 24) | ((x >> 8) & 0xFF00u) | ((x << 8) & 0xFF0000u) | (x << 24);
}

} // namespace Kavro::Runtime
