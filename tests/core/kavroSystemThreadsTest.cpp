/*
 * Exercises the system layer under contention: the clock, counting semaphores, the recursive
 * mutex, atomic operations and thread creation. Tests start several threads at once, let them work
 * on shared data, join them and then check totals that a lost or doubled operation would change. A
 * lost wake-up shows as a hang instead, since a thread would wait without end. Shared results are
 * read after the join, or through atomics while threads still run.
 */
#include "kavroFreshProcess.hpp"
#include "kavroSystem.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <latch>
#include <set>
#include <thread>
#include <vector>

using namespace Kavro;

namespace {

constexpr int kThreads = 8;

// Runs body(i) on count threads and returns when all have finished. Each thread gets its own copy
// of body, so shared state must be captured by reference; that is sound because the caller's
// locals outlive the joins.
template <class Body>
void runThreads(int count, Body body) {
    std::vector<std::thread> threads;
    for (int i = 0; i < count; ++i)
        threads.emplace_back(body, i);
    for (std::thread& t : threads)
        t.join();
}

// The first getTime calls of a process, so in a process of its own.
TEST(SystemTimeTest, FirstCallsRaceAndStartNearZero) {
    KavroTest::expectInFreshProcess([] {
        // Holds each thread until all eight have arrived, so that their first getTime calls fall
        // as close together as possible.
        std::latch start(kThreads);
        f32 first[kThreads], second[kThreads];
        runThreads(kThreads, [&](int i) {
            start.arrive_and_wait();
            first[i] = System::getTime();
            second[i] = System::getTime();
        });
        for (int i = 0; i < kThreads; ++i) {
            EXPECT_TRUE(std::isfinite(first[i]));
            EXPECT_GE(first[i], 0.0f);
            // Time counts from about the first call in the process, so a fresh process must read
            // close to zero, whichever thread gets there first.
            EXPECT_LT(first[i], 0.5f);
            EXPECT_GE(second[i], first[i]);
        }
    });
    f32 before = System::getTime();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    f32 after = System::getTime();
    // Times are in seconds: a 20 ms sleep must show as at least 0.019, with a little room for f32
    // rounding.
    EXPECT_GE(after - before, 0.019f);
    EXPECT_LT(after - before, 5.0f);
}

TEST(SystemSemaphoreTest, WaitBlocksUntilReleased) {
    System::Semaphore semaphore = System::createSemaphore();
    ASSERT_NE(semaphore, nullptr);
    std::atomic<bool> woke{false};
    std::thread waiter([&] {
        System::waitSemaphore(semaphore);
        woke = true;
    });
    // Gives the waiter time to reach the semaphore, which starts with nothing to take. A waiter
    // that starts late has not set woke either, so a slow machine cannot fail the check.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke);
    System::releaseSemaphore(semaphore);
    waiter.join();
    EXPECT_TRUE(woke);
    System::closeSemaphore(semaphore);
}

TEST(SystemSemaphoreTest, CountsEveryRelease) {
    constexpr int kReleases = 20000;
    System::Semaphore semaphore = System::createSemaphore();
    std::thread consumer([&] {
        // Takes exactly as many as the eight threads release, 8 * 20000 = 160000; with one release
        // lost, the join below would not return.
        for (int i = 0; i < kThreads * kReleases; ++i)
            System::waitSemaphore(semaphore);
    });
    runThreads(kThreads, [&](int) {
        for (int i = 0; i < kReleases; ++i)
            System::releaseSemaphore(semaphore);
    });
    consumer.join();
    // Every release was taken and none more is left: a further wait blocks until one more
    // release.
    std::atomic<bool> woke{false};
    std::thread extra([&] {
        System::waitSemaphore(semaphore);
        woke = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_FALSE(woke) << "the semaphore counted more releases than were made";
    System::releaseSemaphore(semaphore);
    extra.join();
    EXPECT_TRUE(woke);
    System::closeSemaphore(semaphore);
}

TEST(SystemMutexTest, RecursiveLockSerialisesThreads) {
    System::Mutex mutex = System::createMutex();
    ASSERT_NE(mutex, nullptr);
    constexpr int kRounds = 20000;
    u64 counter = 0;
    runThreads(kThreads, [&](int) {
        for (int i = 0; i < kRounds; ++i) {
            System::MutexGuard outer(mutex);
            // The second lock on the same thread must succeed at once, and releasing it must leave
            // the outer one held.
            System::MutexGuard inner(mutex);
            // The increment is split into a read and a write on a plain variable, so two threads
            // inside together would overwrite each other's step and the total would fall short of
            // 160000.
            u64 seen = counter;
            counter = seen + 1;
        }
    });
    EXPECT_EQ(counter, u64(kThreads) * kRounds);
    System::destroyMutex(mutex);
}

// Holders that keep the lock far longer than a waiter spins: the waiters sleep, and every
// release still hands the lock on (a lost wake-up hangs the test), in any mix of sleeping
// and spinning waiters.
TEST(SystemMutexTest, WaitersThatSleepAreWokenByEveryRelease) {
    KavroTest::Watchdog watchdog("threads sleeping on the lock", std::chrono::seconds(60));
    System::Mutex mutex = System::createMutex();
    ASSERT_NE(mutex, nullptr);
    // With no hold the lock changes hands quickly; at 2000 microseconds the 80 holds alone take at
    // least 160 ms, so waiters queue up.
    for (const auto hold : {std::chrono::microseconds(0), std::chrono::microseconds(50), std::chrono::microseconds(2000)}) {
        SCOPED_TRACE(hold.count());
        constexpr int kRounds = 20;
        std::atomic<int> inside{0};
        int counter = 0;
        runThreads(4, [&](int) {
            for (int i = 0; i < kRounds; ++i) {
                System::MutexGuard guard(mutex);
                // fetch_add returns the count before this thread entered, so anything but 0 means
                // that another holder is inside. The guard is released after the matching
                // fetch_sub, at the end of the round.
                EXPECT_EQ(inside.fetch_add(1), 0);
                ++counter;
                std::this_thread::sleep_for(hold);
                inside.fetch_sub(1);
            }
        });
        EXPECT_EQ(counter, 4 * kRounds);
    }
    System::destroyMutex(mutex);
}

TEST(SystemAtomicTest, OperationsReturnThePreviousValue) {
    constexpr u32 kRounds = 20000;
    u32 word = 0;
    std::vector<std::vector<u32>> seen(kThreads);
    runThreads(kThreads, [&](int t) {
        // The outer vector has its full size before the threads start and each thread appends only
        // to its own element, so this needs no lock.
        for (u32 i = 0; i < kRounds; ++i)
            seen[t].push_back(System::atomicAdd(&word, 3));
    });
    EXPECT_EQ(System::atomicRead(&word), 3 * kThreads * kRounds);
    // Every previous value from 0 to the total was returned exactly once.
    std::vector<u32> all;
    for (auto& values : seen)
        all.insert(all.end(), values.begin(), values.end());
    std::sort(all.begin(), all.end());
    // Sorted, the results must read 0, 3, 6 and so on up to 479997; a repeated or skipped value
    // breaks the sequence at that place.
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], 3 * i);

    runThreads(kThreads, [&](int) {
        for (u32 i = 0; i < kRounds; ++i)
            System::atomicSub(&word, 3);
    });
    EXPECT_EQ(System::atomicRead(&word), 0u);
    // Subtracting below zero wraps around: 0 is returned and 0xFFFFFFFF is stored.
    EXPECT_EQ(System::atomicSub(&word, 1), 0u);
    EXPECT_EQ(word, 0xFFFFFFFFu);

    // Exchanges pass each value on exactly once: all returned plus the last stored are
    // the initial value and every value written.
    word = 1000;
    std::vector<u32> returned(kThreads * 100);
    runThreads(kThreads, [&](int t) {
        for (u32 i = 0; i < 100; ++i)
            returned[t * 100 + i] = System::atomicExchange(&word, u32(t * 100 + i));
    });
    returned.push_back(System::atomicRead(&word));
    std::sort(returned.begin(), returned.end());
    for (u32 i = 0; i < kThreads * 100; ++i)
        ASSERT_EQ(returned[i], i);
    // The threads write 0 to 799, so the initial 1000 sorts last and cannot be mistaken for one of
    // theirs.
    EXPECT_EQ(returned.back(), 1000u);
}

class RecordingHelper : public System::ThreadHelper {
public:
    u32 run(void* arg) override {
        m_arg = arg;
        m_threadId = System::currentThreadId();
        m_ran = true;
        return 0;
    }
    // Starts as a non-null pointer, so finding null afterwards proves that run was called with a
    // null argument.
    void* m_arg = this;
    u32 m_threadId = 0;
    bool m_ran = false;
};

u32 traversalEntry(void* context) {
    *static_cast<u32*>(context) = System::currentThreadId();
    return 0;
}

TEST(SystemThreadTest, ThreadsRunTheirBodyAndAreJoinedAtClose) {
    RecordingHelper helpers[kThreads];
    System::Thread threads[kThreads];
    for (int i = 0; i < kThreads; ++i) {
        threads[i] = System::createThread(&helpers[i]);
        ASSERT_NE(threads[i], nullptr);
    }
    u32 traversalId = 0;
    System::Thread traversal = System::createTraversalThread(traversalEntry, &traversalId);
    ASSERT_NE(traversal, nullptr);
    // Must come before the fields are read and before helpers leaves scope, because the threads
    // write into those objects.
    for (System::Thread thread : threads)
        System::closeThread(thread);
    System::closeTraversalThread(traversal);

    // Closing joined each thread, so its writes are visible here.
    std::set<u32> ids = {System::currentThreadId(), traversalId};
    for (const RecordingHelper& helper : helpers) {
        EXPECT_TRUE(helper.m_ran);
        EXPECT_EQ(helper.m_arg, nullptr);
        ids.insert(helper.m_threadId);
    }
    // Eight helpers, the traversal thread and the test's own thread make ten ids; the set would be
    // smaller if two were equal.
    EXPECT_EQ(ids.size(), size_t(kThreads + 2));
    EXPECT_EQ(ids.count(0xFFFFFFFFu), 0u);
}

} // namespace
