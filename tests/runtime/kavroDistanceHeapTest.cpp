// The distance heap against a sorted multiset: pushes, key decreases and pops in random
// order give the nearest entry every time; the entered and settled bits follow.
#include "kavroBitRange.hpp"
#include "kavroDistanceHeap.hpp"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <vector>

namespace Kavro::Test {
namespace {

using namespace Runtime;

// The heap takes its storage from the query's arena, so query is declared first and destroyed
// after it. The settled bits belong to the fixture and start at zero; the vector must not be
// resized once its address has been handed to the heap.
struct HeapFixture {
    std::unique_ptr<Query> query = std::make_unique<Query>();
    std::unique_ptr<DistanceHeap> heap;
    std::vector<u32> settled;
    explicit HeapFixture(u32 clusters) : settled(wordsForBits(clusters), 0) {
        heap = std::make_unique<DistanceHeap>(*query, clusters);
        heap->setSettledBits(settled.data());
    }
};

TEST(DistanceHeap, MatchesASortedSetUnderRandomOperations) {
    constexpr u32 kClusters = 3000;
    for (u32 seed = 1; seed <= 20; ++seed) {
        HeapFixture f(kClusters);
        DistanceHeap& heap = *f.heap;
        ASSERT_TRUE(heap.isReady());
        std::mt19937 rng(seed);
        std::uniform_int_distribution<u32> cluster(0, kClusters - 1), op(0, 9);
        std::uniform_real_distribution<f32> key(0.0f, 100.0f);
        std::map<u32, f32> keys;  // clusters in the heap
        std::set<std::pair<f32, u32>> order;
        std::set<u32> entered, settledSet;
        for (u32 step = 0; step < 4000; ++step) {
            const u32 o = op(rng);
            // About six steps in ten insert or lower a key. The others pop, as does an insert step
            // that meets a full heap.
            if (o < 6 && !heap.isFull()) {
                const u32 c = cluster(rng);
                // Keys in steps of 1/4, so that ties occur and compare exactly.
                const f32 k = f32(u32(key(rng) * 4.0f)) / 4.0f;
                // The expected answer must be worked out before relax and before the model
                // changes. It is true for a cluster never seen, or for one still in the heap whose
                // key gets smaller. A popped cluster stays in entered, so it is refused whatever
                // its new key is.
                const bool expected = !entered.count(c) || (keys.count(c) && k < keys[c]);
                EXPECT_EQ(expected, heap.relax(c, k)) << "relax " << c << " " << k;
                if (!entered.count(c)) {
                    entered.insert(c);
                    keys[c] = k;
                    order.insert({k, c});
                } else if (keys.count(c) && k < keys[c]) {
                    // A set orders by key, so the old pair has to be removed and a new one
                    // inserted; changing the key in place is not possible.
                    order.erase({keys[c], c});
                    keys[c] = k;
                    order.insert({k, c});
                }
            } else if (!heap.isEmpty()) {
                f32 k = -1.0f;
                const u32 c = heap.popNearest(k);
                ASSERT_FALSE(order.empty());
                // With equal keys the heap may pop another cluster than the model's first, so only
                // the key is compared with the front, and the pair that was really popped is
                // erased.
                EXPECT_EQ(order.begin()->first, k);
                EXPECT_EQ(keys[c], k) << "the popped cluster carries its own key";
                order.erase({k, c});
                keys.erase(c);
                settledSet.insert(c);
            }
            ASSERT_EQ(i32(order.size()), heap.getCount());
        }
        // A cluster counts as settled when it is popped, not when it enters; those still in the
        // heap must read as unsettled.
        for (u32 c = 0; c < kClusters; ++c)
            ASSERT_EQ(settledSet.count(c) != 0, heap.isSettled(c)) << c;
    }
}

TEST(DistanceHeap, DecreaseKeyAndOrderRules) {
    HeapFixture f(16);
    DistanceHeap& heap = *f.heap;
    EXPECT_FALSE(heap.decreaseKey(1.0f, 3)) << "empty heap";
    heap.push(5.0f, 3);
    heap.push(5.0f, 4);
    // Cluster 4 comes second with the same key and must not move above 3; only a strictly smaller
    // key rises.
    EXPECT_EQ(3u, heap.getCluster(0)) << "an equal key stays below its parent";
    EXPECT_FALSE(heap.decreaseKey(5.0f, 4)) << "not smaller";
    EXPECT_FALSE(heap.decreaseKey(1.0f, 9)) << "not in the heap";
    EXPECT_TRUE(heap.decreaseKey(1.0f, 4));
    EXPECT_EQ(4u, heap.getCluster(0));
    EXPECT_EQ(1.0f, heap.getKey(0));
    heap.pop();
    EXPECT_EQ(1, heap.getCount());
    EXPECT_EQ(3u, heap.getCluster(0));
    heap.pop();
    EXPECT_TRUE(heap.isEmpty());
}

TEST(DistanceHeap, FullAtTwoThousandAndTakesNoMore) {
    HeapFixture f(DistanceHeap::kCapacity + 10);
    DistanceHeap& heap = *f.heap;
    for (u32 c = 0; c < u32(DistanceHeap::kCapacity); ++c) {
        // The comma runs relax before isFull, so the heap must report full right after the last
        // insert and not earlier. Keys grow with the cluster number, which leaves cluster 0 as the
        // nearest.
        EXPECT_EQ(c + 1 == u32(DistanceHeap::kCapacity), (heap.relax(c, f32(c)), heap.isFull())) << c;
    }
    heap.push(0.5f, DistanceHeap::kCapacity);
    EXPECT_EQ(DistanceHeap::kCapacity, heap.getCount()) << "a push on a full heap is dropped";
    f32 k = -1;
    EXPECT_EQ(0u, heap.popNearest(k));
    EXPECT_EQ(0.0f, k);
}

TEST(DistanceHeap, RefusedArenaIsNotReady) {
    auto query = std::make_unique<Query>();
    // Take the whole arena first.
    ASSERT_NE(nullptr, query->allocate(u32(query->getArenaEnd() - query->getArenaTop()) & ~15u, false));
    // The size taken above is rounded down to a multiple of 16, so at most 15 bytes stay free. The
    // heap's own request then fails, and this must show in isReady().
    DistanceHeap heap(*query, 100);
    EXPECT_FALSE(heap.isReady());
}

} // namespace
} // namespace Kavro::Test
