// POSIX and C++ runtime implementation of the system layer.
#include "kavroSystem.hpp"

#include "kavroMemory.hpp"

#include <atomic>
#include <cerrno>
#include <cpuid.h>
#include <emmintrin.h>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <pthread.h>
#include <sched.h>
#include <semaphore.h>
#include <x86intrin.h>

namespace Kavro::System {

// Threads and semaphores are operating-system objects: they come from the C++ runtime,
// not from the library's heap, as they would from the kernel.
struct ThreadRecord {
    pthread_t thread;
    ThreadHelper* helper;
    ThreadEntry entry;
    void* context;
};

struct SemaphoreRecord {
    sem_t semaphore;
};

struct MutexRecord {
    std::recursive_mutex mutex;
};

namespace {

void* threadMain(void* arg) {
    ThreadRecord* record = static_cast<ThreadRecord*>(arg);
    if (record->helper)
        record->helper->run(nullptr);
    else
        record->entry(record->context);
    return nullptr;
}

Thread startThread(ThreadHelper* helper, ThreadEntry entry, void* context) {
    ThreadRecord* record = new (std::nothrow) ThreadRecord{{}, helper, entry, context};
    if (!record)
        return nullptr;
    if (pthread_create(&record->thread, nullptr, threadMain, record) != 0) {
        delete record;
        return nullptr;
    }
    return record;
}

void joinThread(Thread thread) {
    if (!thread)
        return;
    pthread_join(thread->thread, nullptr);
    delete thread;
}

} // namespace

Thread createThread(ThreadHelper* helper) { return startThread(helper, nullptr, nullptr); }
void closeThread(Thread thread) { joinThread(thread); }
Thread createTraversalThread(ThreadEntry entry, void* context) { return startThread(nullptr, entry, context); }
void closeTraversalThread(Thread thread) { joinThread(thread); }

Semaphore createSemaphore() {
    SemaphoreRecord* record = new (std::nothrow) SemaphoreRecord;
    if (record && sem_init(&record->semaphore, 0, 0) != 0) {
        delete record;
        return nullptr;
    }
    return record;
}

void closeSemaphore(Semaphore semaphore) {
    if (!semaphore)
        return;
    sem_destroy(&semaphore->semaphore);
    delete semaphore;
}

void releaseSemaphore(Semaphore semaphore) { sem_post(&semaphore->semaphore); }

void waitSemaphore(Semaphore semaphore) {
    while (sem_wait(&semaphore->semaphore) != 0 && errno == EINTR) {
    }
}

bool tryWaitSemaphore(Semaphore semaphore) {
    int result;
    while ((result = sem_trywait(&semaphore->semaphore)) != 0 && errno == EINTR) {
    }
    return result == 0;
}

void attachSemaphore(Semaphore) {}
void detachSemaphore(Semaphore) {}

Mutex createMutex() {
    void* block = allocate(sizeof(MutexRecord), "System::createMutex");
    return block ? new (block) MutexRecord : nullptr;
}

void destroyMutex(Mutex mutex) {
    if (!mutex)
        return;
    mutex->~MutexRecord();
    deallocate(mutex);
}

void lockMutex(Mutex mutex) { mutex->mutex.lock(); }
void unlockMutex(Mutex mutex) { mutex->mutex.unlock(); }

u32 atomicAdd(u32* p, u32 v) { return std::atomic_ref<u32>(*p).fetch_add(v); }
u32 atomicSub(u32* p, u32 v) { return std::atomic_ref<u32>(*p).fetch_sub(v); }
u32 atomicExchange(u32* p, u32 v) { return std::atomic_ref<u32>(*p).exchange(v); }
u32 atomicRead(u32* p) { return std::atomic_ref<u32>(*p).fetch_add(0); }

namespace {
// Reads of a spin before the waiter blocks: with the pause between them, a few
// microseconds, about what a sleep and a wake-up cost.
constexpr u32 kSpinReads = 1024;
} // namespace

bool spinUntilNonZero(u32* p) {
    std::atomic_ref<u32> word(*p);
    for (u32 i = 0; i < kSpinReads; ++i) {
        if (word.load(std::memory_order_relaxed) != 0)
            return true;
        _mm_pause();
    }
    return false;
}

void yield() { sched_yield(); }

namespace {

constexpr u64 kNanosecondsPerSecond = 1000000000u;

u64 readMonotonicNanoseconds() {
    timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return u64(now.tv_sec) * kNanosecondsPerSecond + u64(now.tv_nsec);
}

struct TimeBase {
    u64 base = 0;
    u64 frequency = 0;
};

TimeBase g_timeBase;
std::once_flag g_timeBaseOnce;

} // namespace

f32 getTime() {
    // call_once: concurrent first calls all see the base and a non-zero frequency.
    std::call_once(g_timeBaseOnce, [] {
        g_timeBase.base = readMonotonicNanoseconds();
        g_timeBase.frequency = kNanosecondsPerSecond;
    });
    i64 elapsed = i64(readMonotonicNanoseconds() - g_timeBase.base);
    return f32(elapsed) / f32(g_timeBase.frequency);
}

u64 readCycleCounter() { return __rdtsc(); }
u32 getCycleFrequency() { return kCycleFrequency; }

u32 currentThreadId() {
    static std::atomic<u32> s_nextId{1};
    thread_local u32 t_id = s_nextId.fetch_add(1, std::memory_order_relaxed);
    return t_id;
}

u32 readCpuFeatures() {
    // __get_cpuid checks that CPUID exists (the flags register's ID bit on i386).
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return 0;
    return (edx & (1u << 15)) ? kCpuFeatureCmov : 0;
}

u32 getUInt32(const u32* p) { return *p; }
void getData(void* dst, const void* src, size_t bytes) { std::memcpy(dst, src, bytes); }
void getDataAligned(void* dst, const void* src, size_t bytes) { std::memcpy(dst, src, bytes); }
void putData(void* dst, const void* src, size_t bytes) { std::memcpy(dst, src, bytes); }
void putDataAligned(void* dst, const void* src, size_t bytes) { std::memcpy(dst, src, bytes); }
void waitForGets() {}
void waitForPuts() {}

void initThreads(void*, int, int*, int) {}
void exit() {}

} // namespace Kavro::System
