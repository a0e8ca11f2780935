#include "kavroFixedPoolAllocator.hpp"
#include "kavroMemory.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Kavro;

// A host thread creating objects and the worker releasing them share g_objectPool
// through its lock; each thread stamps its blocks and checks that nobody else wrote them.
TEST(ObjectPoolThreads, TwoThreadsAllocateAndReleaseUnderThePoolLock) {
    initMemory();
    if (!g_objectPoolLock)
        createObjectPoolLock();
    auto work = [](u32 stamp) {
        std::vector<u32*> live;
        for (u32 round = 0; round < 40; ++round) {
            // Enough blocks to open and close chunks on every round.
            for (u32 i = 0; i < 300; ++i) {
                auto* block = static_cast<u32*>(allocateObjectBlock());
                ASSERT_NE(block, nullptr);
                block[1] = stamp;
                block[2] = i;
                live.push_back(block);
            }
            for (u32 i = 0; i < live.size(); ++i) {
                ASSERT_EQ(live[i][1], stamp);
                ASSERT_EQ(live[i][2], i);
                releaseObjectBlock(live[i]);
            }
            live.clear();
        }
    };
    std::thread a(work, 0xAAAA);
    std::thread b(work, 0xBBBB);
    a.join();
    b.join();
    EXPECT_EQ(g_objectPool.head(), nullptr);
    FixedPoolAllocator::emptyGlobalPools();
    EXPECT_EQ(g_objectPoolLock, nullptr);
    exitMemory();
}
