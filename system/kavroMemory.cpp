// allocate/deallocate over g_heap, and the memory steps of the library's lifecycle.
#include "kavroMemory.hpp"

#include "kavroHeap.hpp"

namespace Kavro {

SystemServices g_defaultSystemServices;
SystemServices* g_systemServices = &g_defaultSystemServices;
System::Mutex g_memoryMutex = nullptr;
std::atomic<u32> g_allocCount{0};
std::atomic<u32> g_freeCount{0};
Heap g_heap;
u32 g_cpuFeatures = System::readCpuFeatures();

void* allocate(size_t size, const char*) {
    System::MutexGuard guard(g_memoryMutex);
    g_allocCount.fetch_add(1, std::memory_order_relaxed);
    return g_heap.allocate(size);
}

void deallocate(void* block) {
    if (!block)
        return;
    System::MutexGuard guard(g_memoryMutex);
    g_freeCount.fetch_add(1, std::memory_order_relaxed);
    g_heap.release(block);
}

u32 getMemoryUsed() { return g_heap.hostBytes(); }

void initMemory() { g_memoryMutex = System::createMutex(); }

void exitMemory() {
    // The lock is cleared first, so its own block is freed without it.
    System::Mutex old = g_memoryMutex;
    g_memoryMutex = nullptr;
    System::destroyMutex(old);
    g_heap.releaseAll();
}

void printMemory() {}

} // namespace Kavro
