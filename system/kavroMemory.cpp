// allocate/deallocate over g_heap, and the memory steps of the library's lifecycle.
#include "kavroMemory.hpp"

#include "kavroFixedPoolAllocator.hpp"
#include "kavroHeap.hpp"

#include <cstdint>
#include <cstdio>
#include <cstring>

namespace Kavro {

// Constant-initialised, so allocation works from the first moment, before any dynamic
// initialiser of the library's globals has run. The services, the heap and the processor
// features are defined with the other load-time globals, in kavroGlobals.cpp.
constinit System::Mutex g_memoryMutex = nullptr;
constinit std::atomic<u32> g_allocCount{0};
constinit std::atomic<u32> g_freeCount{0};

void* allocate(size_t size, const char*) {
    System::MutexGuard guard(g_memoryMutex);
    // A refused request counts too.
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

bool initMemory() {
    g_memoryMutex = System::createMutex();
    createObjectPoolLock();
    return g_memoryMutex && objectPoolLockExists();
}

void exitMemory() {
    // The object pool is emptied under its lock, which is then destroyed and cleared.
    FixedPoolAllocator::emptyGlobalPools();

    // The lock is cleared first, so its own block is freed without it.
    System::Mutex old = g_memoryMutex;
    g_memoryMutex = nullptr;
    System::destroyMutex(old);
    g_heap.releaseAll();
}

void printMemory() {}

namespace {
constexpr uintptr_t kAlignedBoundary = 128;
// Room to move up to the next boundary and one boundary more, where the distance is kept.
constexpr size_t kAlignedExtra = 2 * kAlignedBoundary;
} // namespace

void* allocateAligned(size_t size, const char* tag) {
    if (size > SIZE_MAX - kAlignedExtra)
        return nullptr;
    void* block = allocate(size + kAlignedExtra, tag);
    if (!block)
        return nullptr;
    uintptr_t start = reinterpret_cast<uintptr_t>(block);
    uintptr_t aligned = ((start + kAlignedBoundary - 1) & ~(kAlignedBoundary - 1)) + kAlignedBoundary;
    u32 distance = u32(aligned - start);
    std::memcpy(reinterpret_cast<void*>(aligned - kAlignedBoundary), &distance, sizeof distance);
    return reinterpret_cast<void*>(aligned);
}

void deallocateAligned(void* block) {
    if (!block)
        return;
    uintptr_t aligned = reinterpret_cast<uintptr_t>(block);
    u32 distance;
    std::memcpy(&distance, reinterpret_cast<void*>(aligned - kAlignedBoundary), sizeof distance);
    deallocate(reinterpret_cast<void*>(aligned - distance));
}

namespace {
constexpr size_t kLocalErrorText = 512;
} // namespace

void reportError(const char* what, const char* file, int line, const char* message) {
    static std::atomic<bool> s_reported{false};
    if (s_reported.exchange(true))
        return;
    static constexpr const char* kFormat = "%s in file %s, line %d\n.%s\n";
    int length = std::snprintf(nullptr, 0, kFormat, what, file, line, message ? message : "");
    if (length < 0)
        return;
    // A text that fits, or one whose block the host refused, goes out from the stack
    // (the latter cut short).
    char local[kLocalErrorText];
    auto* buffer = size_t(length) < sizeof local ? nullptr : static_cast<char*>(allocate(size_t(length) + 1, "reportError"));
    char* text = buffer ? buffer : local;
    std::snprintf(text, buffer ? size_t(length) + 1 : sizeof local, kFormat, what, file, line, message ? message : "");
    g_systemServices->error(text);
    deallocate(buffer);
}

} // namespace Kavro
