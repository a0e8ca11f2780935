#include "kavroStatistics.hpp"

#include <gtest/gtest.h>

#include <atomic>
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
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (u32 i = 0; i < 10000; ++i)
            g_statistics.add(Defs::STAT_DATABASEOBSVISIBLE, 1.0f);
        done.store(true, std::memory_order_release);
    });
    while (!done.load(std::memory_order_acquire))
        g_statistics.reset();
    writer.join();
    EXPECT_LE(readStatistic(Defs::STAT_DATABASEOBSVISIBLE), 10000.0f);
}
