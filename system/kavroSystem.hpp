// The system layer: threads, locks, semaphores, interlocked words, clocks and processor
// features, over POSIX and the C++ runtime. Every other part of the library calls these
// in place of the operating system.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::QZ {
class Library;
}

namespace Kavro::System {

// Base of objects that run on a thread of their own (the API worker).
class ThreadHelper {
public:
    virtual ~ThreadHelper() = default;
    // The thread body; receives a null argument and returns the thread's exit code.
    virtual u32 run(void* arg) = 0;
};

struct ThreadRecord;
struct SemaphoreRecord;
struct MutexRecord;

using Thread = ThreadRecord*;
using Semaphore = SemaphoreRecord*;
using Mutex = MutexRecord*;

// Thread body of the traversal variant: runs on the given context, returns the exit code.
using ThreadEntry = u32 (*)(void* context);

Thread createThread(ThreadHelper* helper);
// Joins the thread when it has finished its work, as every library thread has when it
// is closed; no thread outlives its handle.
void closeThread(Thread thread);
Thread createTraversalThread(ThreadEntry entry, void* context);
void closeTraversalThread(Thread thread);

// Counting semaphore, initial count 0, maximum 0x7FFFFFFF, waits without time-out.
Semaphore createSemaphore();
void closeSemaphore(Semaphore semaphore);
void releaseSemaphore(Semaphore semaphore);
void waitSemaphore(Semaphore semaphore);
// Hooks around a thread's taking and giving up a stream end; nothing to do here.
// Takes one count if the semaphore has one; never blocks. True when it took one.
bool tryWaitSemaphore(Semaphore semaphore);
void attachSemaphore(Semaphore semaphore);
void detachSemaphore(Semaphore semaphore);

// Recursive lock in a block of library memory (tag "System::createMutex").
Mutex createMutex();
void destroyMutex(Mutex mutex);
void lockMutex(Mutex mutex);
void unlockMutex(Mutex mutex);

// Scope guard for a lock that may not exist yet (null before Library::init).
class MutexGuard {
public:
    explicit MutexGuard(Mutex mutex) : m_mutex(mutex) { if (m_mutex) lockMutex(m_mutex); }
    ~MutexGuard() { if (m_mutex) unlockMutex(m_mutex); }
    MutexGuard(const MutexGuard&) = delete;
    MutexGuard& operator=(const MutexGuard&) = delete;

private:
    Mutex m_mutex;
};

// Interlocked operations, sequentially consistent; each returns the previous value.
u32 atomicAdd(u32* p, u32 v);
u32 atomicSub(u32* p, u32 v);
u32 atomicExchange(u32* p, u32 v);
u32 atomicRead(u32* p);
// Watches *p for a short while (some microseconds, pausing between reads) and returns true
// as soon as it is not zero, false when it stays zero: for a waiter whose other side is
// likely about to change the word, before it blocks.
bool spinUntilNonZero(u32* p);

// Gives up the rest of the thread's time slice.
void yield();
// Seconds since the first call on any thread.
f32 getTime();
u64 readCycleCounter();
// Fixed rate at which cycle-counter differences become seconds.
inline constexpr u32 kCycleFrequency = 2500000000u;
u32 getCycleFrequency();
// Small integer id of the calling thread; never 0xFFFFFFFF.
u32 currentThreadId();

// Processor feature bit: conditional moves.
inline constexpr u32 kCpuFeatureCmov = 0x2;
// Reads the processor feature mask with CPUID.
u32 readCpuFeatures();

// Access to memory that another thread shares (plain loads and copies here).
u32 getUInt32(const u32* p);
void getData(void* dst, const void* src, size_t bytes);
void getDataAligned(void* dst, const void* src, size_t bytes);
void putData(void* dst, const void* src, size_t bytes);
void putDataAligned(void* dst, const void* src, size_t bytes);
// A hint that the cache line holding p is read soon; it never faults.
inline void prefetch(const void* p) { __builtin_prefetch(p); }
// Wait until every get or put issued so far has completed. The copies above are complete
// when they return, so these return at once.
void waitForGets();
void waitForPuts();

// Platform hooks run by Library::initThreads and Library::exit; empty here.
void initThreads(void* arg0, int arg1, int* arg2, int arg3);
void exit();

} // namespace Kavro::System
