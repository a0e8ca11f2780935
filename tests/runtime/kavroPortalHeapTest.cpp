/*
 * Fills a PortalHeap to capacity with random keys, then drains it against a sorted copy of them,
 * checking order, payload and the behaviour at both limits.
 */
#include "kavroPortalHeap.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

namespace Kavro::Runtime {
namespace {

TEST(PortalHeap, PopsInKeyOrderAndRefusesTheEntryPastItsCapacity) {
    auto heap = std::make_unique<PortalHeap>();
    std::mt19937 random(3);
    std::vector<u32> keys;
    for (i32 i = 0; i < PortalHeap::kCapacity; ++i) {
        const u32 key = random() % 50; // many ties
        keys.push_back(key);
        PortalHeapEntry e;
        e.tile = i;
        e.global = static_cast<i32>(key);
        ASSERT_TRUE(heap->push(key, e));
    }
    EXPECT_TRUE(heap->isFull());
    // Key 0 ties with the smallest key possible here, so an entry wrongly let in would surface
    // early in the drain below, which expects just the keys pushed before.
    EXPECT_FALSE(heap->push(0, PortalHeapEntry()));
    EXPECT_EQ(PortalHeap::kCapacity, heap->count());
    std::sort(keys.begin(), keys.end());
    for (u32 key : keys) {
        ASSERT_EQ(key, heap->topKey());
        EXPECT_EQ(static_cast<i32>(key), heap->top().global); // payload travels with its key
        heap->pop();
    }
    EXPECT_TRUE(heap->isEmpty());
    heap->pop(); // popping an empty heap changes nothing
    EXPECT_TRUE(heap->isEmpty());
}

} // namespace
} // namespace Kavro::Runtime
