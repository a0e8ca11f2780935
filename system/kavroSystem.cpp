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

// On a cache line of its own: a stream's two semaphores are made together, and each is
// posted by one end and taken by the other.
struct alignas(64) SemaphoreRecord {
    sem_t semaphore;
};

// A recursive lock in the manner of a critical section: one interlocked step to take it
// when free and one to give it up, none for its holder to take it again; a thread that
// finds it held spins for a short while (a record's worth of work is far shorter than a
// sleep and a wake-up), then sleeps on a semaphore. A running thread may take it before
// a woken one: handing it to a sleeping thread would stall every other one (a convoy).
struct MutexRecord {
    // kLockHeld, kWakePending (a sleeper has been woken and has not run yet) and the
    // count of sleepers in units of kOneSleeper.
    std::atomic<u32> state{0};
    // currentThreadId of the holder, kNoOwner when free; read by other threads only to
    // learn that they are not the holder.
    std::atomic<u32> owner{0};
    // Times the holder has taken it; only the holder touches it.
    u32 depth = 0;
    // Counts takings (not re-entries); written by the holder only, watched by spinners to
    // learn that the lock changes hands.
    std::atomic<u32> takings{0};
    // Posted once per wake-up: at most one post is outstanding.
    sem_t sleepers;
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

namespace {

// Cycles a stream end spins before it blocks: about 4 microseconds, what a sleep and a
// wake-up cost, so a partner about to act is met without either, and an idle end soon
// sleeps.
constexpr u64 kStreamSpinCycles = 10000;
// Cycles a lock waiter spins while the same holder keeps the lock: about 4 microseconds,
// far longer than a record takes to write.
constexpr u64 kLockSpinCycles = 10000;
// Pauses between two looks at the clock.
constexpr u32 kPausesPerClockRead = 8;

// Watches done() with pauses until it holds (true) or the spin's time is up (false).
template <class Done>
bool spinUntil(Done done) {
    const u64 start = __rdtsc();
    for (;;) {
        for (u32 i = 0; i < kPausesPerClockRead; ++i) {
            if (done())
                return true;
            _mm_pause();
        }
        if (__rdtsc() - start > kStreamSpinCycles)
            return done();
    }
}

} // namespace

bool spinUntilNonZero(u32* p) {
    std::atomic_ref<u32> word(*p);
    return spinUntil([&] { return word.load(std::memory_order_relaxed) != 0; });
}

Mutex createMutex() {
    void* block = allocate(sizeof(MutexRecord), "System::createMutex");
    if (!block)
        return nullptr;
    MutexRecord* record = new (block) MutexRecord;
    if (sem_init(&record->sleepers, 0, 0) != 0) {
        record->~MutexRecord();
        deallocate(block);
        return nullptr;
    }
    return record;
}

void destroyMutex(Mutex mutex) {
    if (!mutex)
        return;
    sem_destroy(&mutex->sleepers);
    mutex->~MutexRecord();
    deallocate(mutex);
}

namespace {

constexpr u32 kNoOwner = 0;
constexpr u32 kLockHeld = 1;
constexpr u32 kWakePending = 2;
constexpr u32 kOneSleeper = 4;

// Takes the lock if it is free in state s (the last value read); s is updated on failure.
bool tryTakeLock(std::atomic<u32>& state, u32& s) {
    while (!(s & kLockHeld))
        if (state.compare_exchange_weak(s, s | kLockHeld, std::memory_order_acquire, std::memory_order_relaxed))
            return true;
    return false;
}

// Most pauses between two looks at a held lock (some microseconds): waiters that look
// seldom leave its line with the running holder, which then takes it again without a
// miss, and the lock changes threads after runs of calls rather than on every call.
constexpr u32 kMostLockPauses = 128;
// Longest spin while the lock keeps changing hands (about a millisecond).
constexpr u64 kMostLockSpinCycles = 256 * kLockSpinCycles;

// Spins for the lock with growing pauses. A lock that changes hands has running holders,
// so the spin goes on (bounded); one held by the same taking for a whole spin's time ends
// it (false).
bool spinForLock(MutexRecord& mutex) {
    std::atomic<u32>& state = mutex.state;
    const u64 start = __rdtsc();
    u64 lastMove = start;
    u32 takings = mutex.takings.load(std::memory_order_relaxed);
    u32 pauses = 1;
    for (;;) {
        u32 s = state.load(std::memory_order_relaxed);
        if (tryTakeLock(state, s))
            return true;
        for (u32 i = 0; i < pauses; ++i)
            _mm_pause();
        if (pauses < kMostLockPauses)
            pauses *= 2;
        const u64 now = __rdtsc();
        const u32 seen = mutex.takings.load(std::memory_order_relaxed);
        if (seen != takings) {
            takings = seen;
            lastMove = now;
        }
        if (now - lastMove > kLockSpinCycles || now - start > kMostLockSpinCycles)
            return false;
    }
}

// Adds the caller to the sleepers while the lock is held, so that its release sees the
// count and wakes one; false when the lock was free, and is now the caller's.
bool countAsSleeper(std::atomic<u32>& state) {
    u32 s = state.load(std::memory_order_relaxed);
    for (;;) {
        if (tryTakeLock(state, s))
            return false;
        if (state.compare_exchange_weak(s, s + kOneSleeper, std::memory_order_relaxed))
            return true;
    }
}

// Spins, then sleeps until a release wakes it; a woken thread spins again before it
// sleeps once more, as the lock is likely changing hands then. Kept out of lockMutex, whose
// uncontended path then needs no registers saved.
[[gnu::noinline]] void waitForLock(MutexRecord& mutex) {
    while (!spinForLock(mutex)) {
        if (!countAsSleeper(mutex.state))
            return;
        while (sem_wait(&mutex.sleepers) != 0 && errno == EINTR) {
        }
        // Only the woken thread clears the pending wake-up, so the next release may post.
        mutex.state.fetch_sub(kOneSleeper | kWakePending, std::memory_order_relaxed);
    }
}

} // namespace

void lockMutex(Mutex mutex) {
    const u32 self = currentThreadId();
    if (mutex->owner.load(std::memory_order_relaxed) == self) {
        ++mutex->depth;
        return;
    }
    u32 s = 0;
    if (!mutex->state.compare_exchange_strong(s, kLockHeld, std::memory_order_acquire, std::memory_order_relaxed))
        waitForLock(*mutex);
    mutex->owner.store(self, std::memory_order_relaxed);
    mutex->depth = 1;
    mutex->takings.store(mutex->takings.load(std::memory_order_relaxed) + 1, std::memory_order_relaxed);
}

void unlockMutex(Mutex mutex) {
    if (--mutex->depth != 0)
        return;
    mutex->owner.store(kNoOwner, std::memory_order_relaxed);
    u32 s = kLockHeld;
    for (;;) {
        const bool wake = s >= kOneSleeper && !(s & kWakePending);
        const u32 next = (s & ~kLockHeld) | (wake ? kWakePending : 0);
        if (mutex->state.compare_exchange_weak(s, next, std::memory_order_release, std::memory_order_relaxed)) {
            if (wake)
                sem_post(&mutex->sleepers);
            return;
        }
    }
}

u32 atomicAdd(u32* p, u32 v) { return std::atomic_ref<u32>(*p).fetch_add(v); }
u32 atomicSub(u32* p, u32 v) { return std::atomic_ref<u32>(*p).fetch_sub(v); }
u32 atomicExchange(u32* p, u32 v) { return std::atomic_ref<u32>(*p).exchange(v); }
u32 atomicRead(u32* p) { return std::atomic_ref<u32>(*p).fetch_add(0); }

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
    // Every lock asks for it. In the shared library the default model would reach it
    // through a call of __tls_get_addr; the initial-exec model reads it at a fixed offset
    // from the thread pointer (a few bytes of the static TLS that dlopen also provides).
    [[gnu::tls_model("initial-exec")]] static thread_local u32 t_id = 0;
    if (t_id == 0)
        t_id = s_nextId.fetch_add(1, std::memory_order_relaxed);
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
