#include "kavroStatistics.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Kavro;
using Defs = QZ::LibraryDefs;

TEST(StatisticsThreads, ReadersSeeWholeValuesWhileOneThreadAdds) {
    constexpr u32 kAdds = 20000;
    g_statistics.reset();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (u32 i = 0; i < kAdds; ++i)
            g_statistics.add(Defs::STAT_OCCLUSIONQUERIESISSUED, 1.0f);
        done.store(true, std::memory_order_release);
    });
    f32 last = 0.0f;
    bool ordered = true, whole = true;
    while (!done.load(std::memory_order_acquire)) {
        f32 v = readStatistic(Defs::STAT_OCCLUSIONQUERIESISSUED);
        ordered = ordered && v >= last;
        whole = whole && v == f32(u32(v));
        last = v;
    }
    writer.join();
    EXPECT_TRUE(ordered);
    EXPECT_TRUE(whole);
    EXPECT_EQ(readStatistic(Defs::STAT_OCCLUSIONQUERIESISSUED), f32(kAdds));
}

TEST(StatisticsThreads, ResetOnAnotherThreadIsSafe) {
    constexpr u32 kAdds = 10000;
    g_statistics.reset();
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (u32 i = 0; i < kAdds; ++i)
            g_statistics.add(Defs::STAT_DATABASEOBSVISIBLE, 1.0f);
        done.store(true, std::memory_order_release);
    });
    // What each reset takes away was read just before it: adds that land in between are
    // lost, but none may be counted twice, and every value read is a whole count.
    f32 counted = 0.0f;
    while (!done.load(std::memory_order_acquire)) {
        const f32 value = readStatistic(Defs::STAT_DATABASEOBSVISIBLE);
        EXPECT_EQ(value, std::floor(value));
        EXPECT_GE(value, 0.0f);
        counted += value;
        g_statistics.reset();
    }
    writer.join();
    const f32 left = readStatistic(Defs::STAT_DATABASEOBSVISIBLE);
    EXPECT_EQ(left, std::floor(left));
    EXPECT_LE(counted + left, f32(kAdds));
    // After the race the block counts exactly again.
    g_statistics.reset();
    g_statistics.add(Defs::STAT_DATABASEOBSVISIBLE, 3.0f);
    EXPECT_EQ(readStatistic(Defs::STAT_DATABASEOBSVISIBLE), 3.0f);
    g_statistics.reset();
}
