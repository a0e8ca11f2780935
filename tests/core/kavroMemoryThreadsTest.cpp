#include "kavroFakeHostServices.hpp"
#include "kavroHeap.hpp"
#include "kavroMemory.hpp"
#include "kavroStatistics.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>
#include <vector>

using namespace Kavro;
using Kavro::Test::FakeHostServices;
using Kavro::Test::ScopedSystemServices;

namespace {

// While the library is initialised, allocate and deallocate run on any thread, and the
// host services (which are not thread-safe here) are only called under the memory lock.
TEST(MemoryThreadsTest, ConcurrentAllocationUnderTheMemoryLock) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 20000;
    exitMemory();
    FakeHostServices host;
    ScopedSystemServices scope(&host);
    initMemory();
    u32 allocs = g_allocCount, frees = g_freeCount;
    u32 usedBefore = g_heap.usedBytes();

    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([t] {
            std::mt19937 random{unsigned(t)};
            std::vector<std::pair<u8*, size_t>> live;
            for (int i = 0; i < kRounds; ++i) {
                if (live.size() < 64 && random() % 3 != 0) {
                    size_t size = 1 + random() % (random() % 16 == 0 ? 70000 : 512);
                    auto* p = static_cast<u8*>(allocate(size, "test"));
                    ASSERT_NE(p, nullptr);
                    p[0] = p[size - 1] = u8(t);
                    live.emplace_back(p, size);
                } else if (!live.empty()) {
                    auto [p, size] = live.back();
                    live.pop_back();
                    ASSERT_EQ(p[0], u8(t));
                    ASSERT_EQ(p[size - 1], u8(t));
                    deallocate(p);
                }
            }
            for (auto [p, size] : live)
                deallocate(p);
        });
    }
    for (std::thread& thread : threads)
        thread.join();

    EXPECT_EQ(g_allocCount - allocs, g_freeCount - frees);
    EXPECT_EQ(g_heap.inconsistency(), nullptr);
    EXPECT_EQ(g_heap.usedBytes(), usedBefore);
    exitMemory();
    EXPECT_EQ(host.outstandingBytes(), 0u);
}

// The memory-used statistic is read whole on a host thread while the worker takes and gives
// back whole chunks under the memory lock: every reading is the heap's size before or after
// one chunk came or went.
TEST(MemoryThreadsTest, MemoryUsedIsReadWholeWhileAnotherThreadAllocates) {
    constexpr int kRounds = 2000;
    constexpr size_t kBlock = 100000;  // larger than a chunk: each one takes a chunk of its own
    KavroTest::Watchdog watchdog("memory-used polling", std::chrono::seconds(60));
    exitMemory();
    FakeHostServices host;
    ScopedSystemServices scope(&host);
    initMemory();
    const f32 base = readStatistic(QZ::LibraryDefs::STAT_MEMORYUSED);
    const f32 withBlock = base + f32(kBlock + Heap::kChunkExtra);

    std::atomic<bool> done{false};
    std::thread worker([&] {
        for (int i = 0; i < kRounds; ++i)
            deallocate(allocate(kBlock, "test"));
        done.store(true, std::memory_order_release);
    });
    bool whole = true;
    bool finished;
    do {
        finished = done.load(std::memory_order_acquire);
        f32 used = readStatistic(QZ::LibraryDefs::STAT_MEMORYUSED);
        whole = whole && (used == base || used == withBlock);
    } while (!finished);
    worker.join();
    EXPECT_TRUE(whole);
    EXPECT_EQ(readStatistic(QZ::LibraryDefs::STAT_MEMORYUSED), base);
    exitMemory();
    EXPECT_EQ(host.outstandingBytes(), 0u);
}

} // namespace
