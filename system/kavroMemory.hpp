// The library's one memory front end: every block comes from allocate, with a tag that
// names its owner, and goes back through deallocate. Serialised by g_memoryMutex while
// the library is initialised.
#pragma once

#include "kavroDefs.hpp"
#include "kavroLibraryDefs.hpp"
#include "kavroSystem.hpp"

#include <atomic>

namespace Kavro {

class Heap;

using SystemServices = QZ::LibraryDefs::SystemServices;

extern SystemServices* g_systemServices;
extern SystemServices g_defaultSystemServices;
extern System::Mutex g_memoryMutex;
extern std::atomic<u32> g_allocCount;
extern std::atomic<u32> g_freeCount;
extern Heap g_heap;
extern u32 g_cpuFeatures;

// A 16-byte aligned block of at least size bytes, or null when the host refuses memory
// or the size cannot be served.
void* allocate(size_t size, const char* tag);
void deallocate(void* block);

// Bytes the heap holds from the host.
u32 getMemoryUsed();

// Memory steps of Library::init and Library::exit.
// False when a lock could not be made (exitMemory then undoes what was made).
bool initMemory();
void exitMemory();
void printMemory();

// 128-byte aligned variant; nothing in the library uses it.
void* allocateAligned(size_t size, const char* tag);
void deallocateAligned(void* block);

// Formats and passes one error to SystemServices::error, on its first call only.
void reportError(const char* what, const char* file, int line, const char* message);

namespace System {
// g_systemServices = services, or the built-in default when null.
void setSystemServices(SystemServices* services);
} // namespace System

} // namespace Kavro
