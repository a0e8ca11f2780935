/*
 * Pins down the hash set: its bucket formula, the points where it grows and shrinks, the inline
 * storage for up to eight keys, the iteration order and its life after destroy. Tests watch count
 * and bucketCount while an AllocationCounter, created just before the steps of interest, shows
 * when heap blocks come and go. The last test runs a long random sequence against std::set to
 * reach combinations that the fixed cases leave out.
 */
#include "kavroAllocationCounter.hpp"
#include "kavroSet.hpp"

#include <gtest/gtest.h>

#include <random>
#include <set>
#include <vector>

using namespace Kavro;
using KavroTest::AllocationCounter;

namespace {

std::vector<u32> keysOf(const Set<u32>& set) {
    std::vector<u32> keys;
    set.forEach([&](u32 k) { keys.push_back(k); });
    return keys;
}

// Gives the distinct keys 1, 8, 15 and so on; 0 is not among them, so it can serve as a missing
// key.
void fill(Set<u32>& set, u32 count) {
    for (u32 k = 0; k < count; ++k)
        set.insert(k * 7 + 1);
}

} // namespace

TEST(KeyHash, MatchesTheBucketFormulaInThirtyTwoBits) {
    struct Case { u32 key, bucketCount, bucket; };
    // The rows agree with key + (key >> 5) + (key >> 10) + (key >> 20), taken modulo the bucket
    // count: 1024 gives 1024 + 32 + 1 = 1057, which is 33 modulo 1024. For 0xFFFFFFFF the sum
    // wraps to -4, hence 12 of 16 and 1020 of 1024.
    const Case cases[] = {
        {0, 8, 0}, {1, 8, 1}, {31, 8, 7}, {31, 16, 15}, {32, 8, 1}, {1024, 1024, 33},
        {1u << 20, 1024, 1}, {0x12345678, 1024, 867}, {0xFFFFFFFF, 16, 12}, {0xFFFFFFFF, 1024, 1020},
    };
    for (const Case& c : cases)
        EXPECT_EQ(hashKey(c.key, c.bucketCount), c.bucket) << c.key;
}

TEST(KeyHash, PointerKeysFoldTheHighWord) {
    if constexpr (sizeof(void*) == 8) {
        // High word 5 and low word 2 combine to 7; dropping the high word would give 2.
        int* p = reinterpret_cast<int*>(uintptr_t(0x0000000500000002ull));
        EXPECT_EQ(keyBits(p), 7u);
    } else {
        int* p = reinterpret_cast<int*>(uintptr_t(0x12345678u));
        EXPECT_EQ(keyBits(p), 0x12345678u);
    }
}

TEST(Set, GrowsByDoublingWhenFullAndStaysInlineUpToEightKeys) {
    struct Row { u32 keys, bucketCount, allocs, frees; };
    // Each growth past the inline storage allocates buckets and entries; leaving the
    // heap frees the two old blocks.
    const Row rows[] = {
        {1, 8, 0, 0}, {8, 8, 0, 0}, {9, 16, 2, 0}, {16, 16, 2, 0}, {17, 32, 4, 2}, {33, 64, 6, 4},
    };
    for (const Row& r : rows) {
        // The counter outlives the set, so the last check also covers what the destructor frees.
        // With 17 keys, going from 8 to 16 buckets allocates two blocks and frees none, then going
        // to 32 allocates two and frees two.
        AllocationCounter counter;
        {
            Set<u32> set;
            fill(set, r.keys);
            EXPECT_EQ(set.count(), r.keys);
            EXPECT_EQ(set.bucketCount(), r.bucketCount) << r.keys;
            EXPECT_EQ(counter.allocs(), r.allocs) << r.keys;
            EXPECT_EQ(counter.frees(), r.frees) << r.keys;
            for (u32 k = 0; k < r.keys; ++k)
                EXPECT_TRUE(set.contains(k * 7 + 1));
            EXPECT_FALSE(set.contains(0));
        }
        EXPECT_EQ(counter.frees(), counter.allocs());
    }
}

TEST(Set, DuplicateKeepsTheCountButAFullTableStillDoubles) {
    Set<u32> set;
    set.insert(5);
    set.insert(5);
    EXPECT_EQ(set.count(), 1u);
    fill(set, 7);
    ASSERT_EQ(set.count(), 8u);
    // Eight keys fill the eight buckets, and the set makes room before it finds that the key is
    // already present, so even a duplicate doubles the table.
    set.insert(5);
    EXPECT_EQ(set.count(), 8u);
    EXPECT_EQ(set.bucketCount(), 16u);
}

TEST(Set, HalvesWhenLessThanAThirdFull) {
    Set<u32> set;
    fill(set, 33);
    ASSERT_EQ(set.bucketCount(), 64u);
    // Count after a removal -> bucket count.
    struct Row { u32 count, bucketCount; };
    // A removal halves the table once three times the count is below the bucket count: 22 * 3 = 66
    // keeps 64 buckets, 21 * 3 = 63 goes to 32. Eight buckets is the floor, even for an empty set.
    const Row rows[] = {{22, 64}, {21, 32}, {11, 32}, {10, 16}, {6, 16}, {5, 8}, {0, 8}};
    u32 next = 33;
    for (const Row& r : rows) {
        while (set.count() > r.count)
            set.remove(--next * 7 + 1);
        EXPECT_EQ(set.bucketCount(), r.bucketCount) << r.count;
    }
    AllocationCounter counter;
    fill(set, 8);
    EXPECT_EQ(counter.allocs(), 0u) << "back to inline storage";
}

TEST(Set, SixteenBucketsWithSixKeysGoInlineAtFive) {
    Set<u32> set;
    fill(set, 9);
    for (u32 k = 9; k > 6; --k)
        set.remove((k - 1) * 7 + 1);
    ASSERT_EQ(set.count(), 6u);
    ASSERT_EQ(set.bucketCount(), 16u);
    AllocationCounter counter;
    set.remove(99);
    EXPECT_EQ(set.bucketCount(), 16u) << "a missing key changes nothing";
    set.remove(1);
    EXPECT_EQ(set.bucketCount(), 8u);
    EXPECT_EQ(counter.frees(), 2u);
    EXPECT_EQ(keysOf(set).size(), 5u);
}

TEST(Set, ClearWithAndWithoutShrink) {
    Set<u32> set;
    fill(set, 40);
    ASSERT_EQ(set.bucketCount(), 64u);
    set.clear(false);
    EXPECT_EQ(set.bucketCount(), 64u);
    EXPECT_EQ(set.count(), 0u);
    EXPECT_FALSE(set.contains(1));
    AllocationCounter counter;
    fill(set, 64);
    EXPECT_EQ(counter.allocs(), 0u) << "kept storage takes 64 keys";
    EXPECT_EQ(set.count(), 64u);
    set.clear(true);
    EXPECT_EQ(set.bucketCount(), 8u);
    EXPECT_EQ(set.count(), 0u);
    EXPECT_EQ(counter.frees(), 2u);
    fill(set, 8);
    EXPECT_EQ(counter.allocs(), 0u);
}

TEST(Set, IterationFollowsBucketsThenChainsAndResizeReinsertsInThatOrder) {
    Set<u32> set;
    for (u32 k : {1u, 3u, 9u, 0u, 17u})
        set.insert(k);
    // With 8 buckets these keys fall in bucket key % 8, and a new key goes to the head of its
    // chain: 1, 9 and 17 share bucket 1 and come out as 17, 9, 1.
    EXPECT_EQ(keysOf(set), (std::vector<u32>{0, 17, 9, 1, 3}));
    for (u32 k : {2u, 4u, 5u, 6u})
        set.insert(k);
    ASSERT_EQ(set.bucketCount(), 16u);
    // Keys 17, 9, 1 were re-inserted in that order: 17 and 1 share bucket 1, 1 now first.
    EXPECT_EQ(keysOf(set), (std::vector<u32>{0, 1, 17, 2, 3, 4, 5, 6, 9}));
    // The array is a separate block that the caller must deallocate.
    SetArray<u32> array = set.toArray();
    ASSERT_EQ(array.count, 9u);
    EXPECT_EQ(std::vector<u32>(array.data, array.data + array.count), keysOf(set));
    deallocate(array.data);
}

TEST(Set, EmptyToArrayHasNoData) {
    AllocationCounter counter;
    Set<u32> set;
    SetArray<u32> array = set.toArray();
    EXPECT_EQ(array.data, nullptr);
    EXPECT_EQ(array.count, 0u);
    EXPECT_EQ(counter.allocs(), 0u);
}

TEST(Set, AfterDestroyLookupsAreEmptyAndInsertRebuildsInline) {
    Set<u32> set;
    fill(set, 20);
    AllocationCounter counter;
    set.destroy();
    EXPECT_EQ(counter.frees(), 2u);
    EXPECT_EQ(set.bucketCount(), 0u);
    // With zero buckets there is no chain to look in, so lookup, removal, clear and iteration must
    // all cope with a table that has no storage.
    EXPECT_FALSE(set.contains(1));
    set.remove(1);
    set.clear(false);
    EXPECT_EQ(set.toArray().data, nullptr);
    set.forEach([](u32) { ADD_FAILURE(); });
    set.insert(1);
    EXPECT_EQ(set.bucketCount(), 8u);
    EXPECT_TRUE(set.contains(1));
    EXPECT_EQ(counter.allocs(), 0u);
}

TEST(Set, ResizeToEightWhileInlineKeepsTheKeys) {
    Set<u32> set;
    for (u32 k : {1u, 9u, 4u})
        set.insert(k);
    ASSERT_EQ(keysOf(set), (std::vector<u32>{9, 1, 4}));
    // The inline storage is both source and target here, so rebuilding the chains must not
    // overwrite keys that are still to be re-inserted.
    set.resize(8);
    EXPECT_EQ(keysOf(set), (std::vector<u32>{1, 9, 4})) << "re-inserted from the chain head";
    set.insert(12);
    EXPECT_EQ(set.count(), 4u);
}

TEST(Set, PointerKeys) {
    static int objects[40];
    Set<int*> set;
    for (int& o : objects)
        set.insert(&o);
    EXPECT_EQ(set.count(), 40u);
    EXPECT_EQ(set.bucketCount(), 64u);
    // Going from 22 to 21 keys halves the 64 buckets, so the lookups below also cover pointers
    // that were hashed again.
    for (int i = 0; i < 40; i += 2)
        set.remove(&objects[i]);
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(set.contains(&objects[i]), i % 2 == 1);
    SetArray<int*> array = set.toArray();
    EXPECT_EQ(array.count, 20u);
    deallocate(array.data);
}

TEST(Set, MatchesStdSetOnRandomOperations) {
    std::mt19937 rng(12345);
    Set<u32> set;
    std::set<u32> model;
    for (int step = 0; step < 200000; ++step) {
        u32 op = rng() % 100;
        // Keys from a small range collide often; a few huge keys exercise the high bits.
        u32 key = rng() % 8 == 0 ? rng() : rng() % 300;
        if (op < 50) {
            set.insert(key);
            model.insert(key);
        } else if (op < 98) {
            set.remove(key);
            model.erase(key);
        } else if (op == 98 && rng() % 20 == 0) {
            bool shrink = rng() % 2;
            set.clear(shrink);
            model.clear();
        } else {
            // Also reached by op 98 when its one-in-twenty draw fails; clears thus come about once
            // in 2000 steps, which gives the set time to fill.
            ASSERT_EQ(set.contains(key), model.count(key) == 1);
        }
        ASSERT_EQ(set.count(), model.size());
        ASSERT_GE(set.bucketCount(), set.count());
        if (step % 997 == 0) {
            SetArray<u32> array = set.toArray();
            std::set<u32> keys(array.data, array.data + array.count);
            deallocate(array.data);
            ASSERT_EQ(keys, model);
        }
    }
}
