/*
 * Drives the array, hash, name table, set and bit vector through growth, shrinking, removal and
 * refused memory, and checks both their contents and the number of blocks they allocate and free.
 * An AllocationCounter counts from its own construction, so where it is declared decides which
 * operations it measures. Several tests apply a table of steps to one object, each step starting
 * from the state the last one left, so rows cannot be reordered or dropped alone. Inner scopes
 * make destructors run before the final counts are compared.
 */
#include "kavroAllocationCounter.hpp"
#include "kavroArray.hpp"
#include "kavroBitVector.hpp"
#include "kavroHash.hpp"
#include "kavroSet.hpp"
#include "kavroFakeHostServices.hpp"
#include "kavroNameHash.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

using namespace Kavro;
using KavroTest::AllocationCounter;

TEST(Array, ResizeSetsTheCapacityExactlyAndKeepsThePrefix) {
    struct Row { i32 from, to; u32 allocs, frees; };
    // Each row starts at the capacity the previous row reached. Shrinking from 12 to 3 moves to a
    // new block just as growing does, an equal size touches nothing, 0 frees without allocating,
    // and -4 counts as 0.
    const Row rows[] = {
        {0, 5, 1, 0}, {5, 12, 1, 1}, {12, 3, 1, 1}, {3, 3, 0, 0}, {3, 0, 0, 1}, {0, -4, 0, 0},
    };
    Array<u32> array;
    for (const Row& r : rows) {
        ASSERT_EQ(array.capacity(), r.from);
        for (i32 i = 0; i < array.capacity(); ++i)
            array[i] = u32(1000 + i);
        // Declared after the fill and right before the resize, so it sees that one call only.
        AllocationCounter counter;
        array.resize(r.to);
        i32 expected = r.to > 0 ? r.to : 0;
        EXPECT_EQ(array.capacity(), expected);
        EXPECT_EQ(array.data() == nullptr, expected == 0);
        EXPECT_EQ(counter.allocs(), r.allocs) << r.from << " -> " << r.to;
        EXPECT_EQ(counter.frees(), r.frees) << r.from << " -> " << r.to;
        // Only the common prefix is promised: 5 elements after 5 -> 12, and 3 after 12 -> 3. What
        // new elements hold is not checked.
        for (i32 i = 0; i < std::min(r.from, expected); ++i)
            EXPECT_EQ(array[i], u32(1000 + i));
    }
    // The last row left the array empty, so this block is the only one destroy has to free.
    array.reallocate(6);
    EXPECT_EQ(array.capacity(), 6);
    AllocationCounter counter;
    array.destroy();
    EXPECT_EQ(counter.frees(), 1u);
    EXPECT_EQ(array.data(), nullptr);
    EXPECT_EQ(array.capacity(), 0);
}

// A table costs two blocks, taken at construction. Growth happens on the insert that finds as many
// entries as buckets: the fifth goes from 4 to 8 and the ninth from 8 to 16, each time allocating
// two new blocks and freeing the two old ones.
TEST(Hash, StartsWithFourBucketsAndDoublesAtTheFifthInsert) {
    AllocationCounter counter;
    Hash<u32> hash;
    EXPECT_EQ(hash.bucketCount(), 4u);
    EXPECT_EQ(counter.allocs(), 2u);
    for (u32 k = 1; k <= 4; ++k)
        hash.insert(k, k * 10);
    EXPECT_EQ(hash.bucketCount(), 4u);
    hash.insert(5, 50);
    EXPECT_EQ(hash.bucketCount(), 8u);
    EXPECT_EQ(counter.allocs(), 4u);
    EXPECT_EQ(counter.frees(), 2u);
    for (u32 k = 6; k <= 9; ++k)
        hash.insert(k, k * 10);
    EXPECT_EQ(hash.bucketCount(), 16u);
    for (u32 k = 1; k <= 9; ++k)
        EXPECT_EQ(hash.get(k), k * 10);
    // An absent key reads as 0, just like a stored 0, so contains is needed to tell them apart.
    EXPECT_EQ(hash.get(77), 0u);
    EXPECT_FALSE(hash.contains(77));
}

TEST(Hash, RemoveOfAnAbsentKeyKeepsTheCount) {
    Hash<u32> hash;
    hash.insert(3, 30);
    hash.insert(7, 70);
    hash.remove(11);
    hash.remove(3);
    // The second removal finds nothing. Two inserts and one effective removal leave a count of 1.
    hash.remove(3);
    EXPECT_EQ(hash.count(), 1u);
    EXPECT_FALSE(hash.contains(3));
    EXPECT_EQ(hash.get(7), 70u);
    hash.remove(7);
    EXPECT_EQ(hash.count(), 0u);
    EXPECT_EQ(hash.bucketCount(), 4u) << "never shrinks";
    hash.insert(7, 71);
    EXPECT_EQ(hash.get(7), 71u);
}

// insert never replaces an entry, and get returns the first match along the chain. Which duplicate
// wins therefore depends on chain order, and growth reverses it.
TEST(Hash, DuplicatesStackAndGrowthReinsertsInIterationOrder) {
    Hash<u32> hash;
    hash.insert(1, 100);
    hash.insert(1, 101);
    EXPECT_EQ(hash.count(), 2u);
    EXPECT_EQ(hash.get(1), 101u) << "newest first along the chain";
    hash.insert(2, 200);
    hash.insert(5, 500);
    std::vector<std::pair<u32, u32>> before;
    hash.forEach([&](u32 k, u32 v) { before.emplace_back(k, v); });
    // The order fits buckets chosen by the low bits of the key: with 4 buckets, 5 and both entries
    // of 1 share bucket 1, newest first, and 2 follows in bucket 2.
    EXPECT_EQ(before, (std::vector<std::pair<u32, u32>>{{5, 500}, {1, 101}, {1, 100}, {2, 200}}));
    // The fifth insert grows: 5, then 1 -> 101, then 1 -> 100 go to the heads of their
    // new chains, so the older duplicate now comes first.
    hash.insert(3, 300);
    std::vector<std::pair<u32, u32>> after;
    hash.forEach([&](u32 k, u32 v) { after.emplace_back(k, v); });
    EXPECT_EQ(after, (std::vector<std::pair<u32, u32>>{{1, 100}, {1, 101}, {2, 200}, {3, 300}, {5, 500}}));
    EXPECT_EQ(hash.get(1), 100u);
    // Removes just the first match, here 100, and so uncovers the other entry with the same key.
    hash.remove(1);
    EXPECT_EQ(hash.get(1), 101u);
}

// Twenty inserts take the table from 4 to 32 buckets, so the pointers must also survive three
// rounds of reinsertion. A value cut to 32 bits would fail the comparison on a 64-bit platform.
TEST(Hash, PointerValuesKeepTheirFullWidth) {
    static int objects[20];
    Hash<int*> hash;
    for (u32 i = 0; i < 20; ++i)
        hash.insert(i, &objects[i]);
    for (u32 i = 0; i < 20; ++i)
        EXPECT_EQ(hash.get(i), &objects[i]);
    EXPECT_EQ(hash.get(99), nullptr);
}

TEST(NameHash, OwnsCopiesAndHoldsATableOnlyWhileItHasNames) {
    AllocationCounter counter;
    {
        NameHash names;
        // A null or empty name means no name. On an empty table that must not even create the
        // table.
        names.set(4, nullptr);
        names.set(4, "");
        EXPECT_EQ(counter.allocs(), 0u);
        EXPECT_FALSE(names.hasTable());
        EXPECT_EQ(names.get(4), nullptr);

        char text[] = "door";
        names.set(4, text);
        // Changing the caller's buffer afterwards shows that set stored a copy and not the
        // pointer.
        text[0] = 'X';
        ASSERT_NE(names.get(4), nullptr);
        EXPECT_STREQ(names.get(4), "door");
        EXPECT_EQ(counter.allocs(), 4u) << "table object, its two blocks, the copy";
        names.set(9, "window");
        // Unlike Hash::insert, set replaces: the count stays 2 and no older name is left behind to
        // reappear.
        names.set(4, "gate");
        EXPECT_STREQ(names.get(4), "gate");
        EXPECT_EQ(names.count(), 2u);
        names.set(12, nullptr);
        EXPECT_EQ(names.count(), 2u) << "an absent key changes nothing";
        names.set(4, "");
        EXPECT_EQ(names.get(4), nullptr);
        // Removing the last name gives up the table too, so frees match allocations while names is
        // still alive.
        names.set(9, nullptr);
        EXPECT_EQ(names.count(), 0u);
        EXPECT_FALSE(names.hasTable());
        EXPECT_EQ(counter.frees(), counter.allocs());

        for (u32 k = 0; k < 50; ++k)
            names.set(k * 3, ("name" + std::to_string(k)).c_str());
        for (u32 k = 0; k < 50; ++k)
            EXPECT_EQ(std::string(names.get(k * 3)), "name" + std::to_string(k));
        EXPECT_EQ(names.get(1), nullptr);
    }
    EXPECT_EQ(counter.frees(), counter.allocs()) << "destruction frees the copies and the table";
}

// Setting a key to the very name it stores (the pointer get returns) keeps the name, whether
// it is the table's only name or one of several.
TEST(NameHash, SetWithItsOwnStoredNameKeepsIt) {
    const char* const kLong = "a name longer than the links a free block carries";
    AllocationCounter counter;
    {
        NameHash names;
        names.set(1, kLong);
        names.set(2, "second");  // allocated right below the first copy
        names.set(3, "third");
        for (u32 key : {1u, 2u}) {
            // The argument points into the stored copy, so set must not free that copy while it
            // still needs the text.
            names.set(key, names.get(key));
            ASSERT_NE(names.get(key), nullptr) << key;
        }
        EXPECT_STREQ(names.get(1), kLong);
        EXPECT_STREQ(names.get(2), "second");
        EXPECT_EQ(names.count(), 3u);

        // The only name: dropping it first would also drop the table.
        names.set(2, nullptr);
        names.set(3, nullptr);
        names.set(1, names.get(1));
        ASSERT_NE(names.get(1), nullptr);
        EXPECT_STREQ(names.get(1), kLong);
        EXPECT_EQ(names.count(), 1u);
    }
    EXPECT_EQ(counter.frees(), counter.allocs());
}

// A host that refuses memory: the containers keep what they had and report it, and work
// again once the host gives memory.
TEST(Containers, RefusedMemoryKeepsWhatTheyHad) {
    // Empties the allocator before the host is exchanged, so that memory obtained earlier cannot
    // serve requests the new host is meant to refuse.
    exitMemory();
    Kavro::Test::FakeHostServices host(0);
    {
        Kavro::Test::ScopedSystemServices scope(&host);
        NameHash names;
        // A refused set leaves neither an entry nor a half-built table.
        names.set(1, "refused");
        EXPECT_EQ(names.get(1), nullptr);
        EXPECT_EQ(names.count(), 0u);
        EXPECT_FALSE(names.hasTable());

        Set<u32> set;
        // The first 8 elements live inside the set and need no memory. The ninth is the first to
        // need a block.
        for (u32 k = 0; k < 8; ++k)
            EXPECT_TRUE(set.insert(k));
        EXPECT_FALSE(set.insert(8)) << "a full inline set cannot grow";
        EXPECT_EQ(set.count(), 8u);
        for (u32 k = 0; k < 8; ++k)
            EXPECT_TRUE(set.contains(k));

        Array<u32> array;
        EXPECT_FALSE(array.resize(4));
        EXPECT_EQ(array.capacity(), 0);

        // Calls already made plus those newly allowed add up to exactly kNoLimit. The same objects
        // are then used again, which shows that a refusal leaves them in working order.
        host.allowCalls(Kavro::Test::FakeHostServices::kNoLimit - host.allocateCalls());
        names.set(1, "given");
        EXPECT_STREQ(names.get(1), "given");
        EXPECT_TRUE(set.insert(8));
        EXPECT_TRUE(array.resize(4));
        // Emptied by hand while the fake host is still installed, ahead of the check that it got
        // every byte back.
        names.clear();
        set.destroy();
        array.destroy();
    }
    exitMemory();
    EXPECT_EQ(host.outstandingBytes(), 0u);
}

TEST(BitVector, WordCountsAndResizePoints) {
    struct Row { u32 bits, words; u32 allocs, frees; };
    // Resizes applied in order to one vector.
    const Row rows[] = {
        {1, 1, 1, 0}, {32, 1, 0, 0}, {33, 2, 1, 1}, {65, 3, 1, 1}, {40, 2, 0, 0}, {64, 2, 0, 0},
        {96, 3, 1, 1}, {0, 0, 0, 1}, {0, 0, 0, 0},
    };
    BitVector bits;
    EXPECT_EQ(bits.words(), nullptr);
    for (const Row& r : rows) {
        AllocationCounter counter;
        bits.resize(r.bits);
        EXPECT_EQ(bits.bitCount(), r.bits);
        EXPECT_EQ(bits.wordCount(), r.words) << r.bits;
        EXPECT_EQ(bits.words() == nullptr, r.words == 0);
        EXPECT_EQ(counter.allocs(), r.allocs) << r.bits;
        EXPECT_EQ(counter.frees(), r.frees) << r.bits;
    }
    AllocationCounter counter;
    { BitVector sized(33); EXPECT_EQ(sized.wordCount(), 2u); }
    { BitVector none(0); EXPECT_EQ(none.words(), nullptr); }
    // Only the 33-bit vector needs a block; a size of 0 allocates nothing.
    EXPECT_EQ(counter.allocs(), 1u);
    EXPECT_EQ(counter.frees(), 1u);
}

TEST(BitVector, BitIIsBitIAnd31OfWordIShift5) {
    BitVector bits(96);
    // Cleared first, so the exact word values below do not depend on what the constructor leaves
    // in them.
    std::memset(bits.words(), 0, bits.wordCount() * sizeof(u32));
    for (u32 i : {0u, 31u, 32u, 63u, 95u, 40u})
        bits.set(i);
    EXPECT_EQ(bits.words()[0], 0x80000001u);
    // Bits 32, 40 and 63 fall on bits 0, 8 and 31 of word 1: 0x1 + 0x100 + 0x80000000.
    EXPECT_EQ(bits.words()[1], 0x80000101u);
    EXPECT_EQ(bits.words()[2], 0x80000000u);
    std::vector<u32> set;
    for (u32 i = 0; i < 96; ++i)
        if (bits.test(i))
            set.push_back(i);
    EXPECT_EQ(set, (std::vector<u32>{0, 31, 32, 40, 63, 95}));
}

// The words lie on the stack, so passing them to the allocator would be an error. The vector
// writes through to them, as bit 33 becomes bit 1 of words[1], and merely lets go of them on
// resize.
TEST(BitVector, BorrowedWordsAreNeverFreed) {
    u32 words[2] = {0, 0};
    AllocationCounter counter;
    {
        BitVector bits(words, 64);
        EXPECT_FALSE(bits.ownsWords());
        bits.set(33);
        EXPECT_EQ(words[1], 2u);
        bits.resize(0);
        EXPECT_EQ(bits.words(), nullptr);
        EXPECT_EQ(counter.frees(), 0u);
    }
    {
        BitVector bits(words, 64);
        // 100 bits need 4 words and the borrowed array has 2, so the vector moves to a block of
        // its own. That block is the single allocation and free counted at the end.
        bits.resize(100);
        EXPECT_TRUE(bits.ownsWords());
        EXPECT_NE(bits.words(), words);
    }
    EXPECT_EQ(counter.allocs(), 1u);
    EXPECT_EQ(counter.frees(), 1u);
}
