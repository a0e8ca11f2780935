// Paged arrays on one thread: growth, shrinking and emptying with the blocks each step
// takes and gives back, element placement, swaps of every element size, and the
// descriptor with the reader's copy built from it.
#include "kavroAllocationCounter.hpp"
#include "kavroDataStream.hpp"
#include "kavroFastData.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

using namespace Kavro;
using KavroTest::AllocationCounter;

namespace {

// A 32-byte record whose new pages must come out initialised.
struct NodeRecord {
    u32 parent = 0x3FFFFFFF;
    u32 serial = 0;
    u32 payload[6];
};
static_assert(sizeof(NodeRecord) == 32);

template <class T>
T valueFor(i32 i) {
    T value;
    std::memset(static_cast<void*>(&value), 0, sizeof(value));
    u32 word = u32(i) * 2654435761u + 1;
    std::memcpy(static_cast<void*>(&value), &word, sizeof(word) < sizeof(T) ? sizeof(word) : sizeof(T));
    return value;
}

template <class T>
bool sameBytes(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}

// One stream with both ends on this thread.
struct StreamRig {
    DataStream stream;
    DataStreamWriter writer;
    DataStreamReader reader;
    StreamRig() {
        writer.attach(&stream);
        reader.attach(&stream);
    }
};

} // namespace

TEST(FastData, ResizeGrowsPagesInPlaceAndOnlyEmptyingFreesThem) {
    struct Row {
        i32 count;
        i32 pageCount, pageCapacity;
        u32 allocs, frees;
    };
    // Every table growth is a new table and the old one freed, plus one block per new page.
    const Row rows[] = {
        {0, 0, 0, 0, 0},     {255, 1, 1, 2, 0}, {256, 2, 2, 2, 1}, {1, 1, 2, 0, 0},
        {511, 2, 2, 0, 0},   {0, 0, 0, 0, 3},   {600, 3, 3, 4, 0}, {768, 4, 4, 2, 1},
        {1023, 4, 4, 0, 0},  {-5, 0, 0, 0, 5},
    };
    FastData<u32> array;
    std::vector<u32*> pages;
    for (const Row& r : rows) {
        AllocationCounter counter;
        array.resize(r.count);
        EXPECT_EQ(array.count(), r.count > 0 ? r.count : 0) << r.count;
        EXPECT_EQ(array.pageCount(), r.pageCount) << r.count;
        EXPECT_EQ(array.pageCapacity(), r.pageCapacity) << r.count;
        EXPECT_EQ(counter.allocs(), r.allocs) << r.count;
        EXPECT_EQ(counter.frees(), r.frees) << r.count;
        if (r.pageCapacity == 0) {
            EXPECT_EQ(array.pageTable(), nullptr);
            pages.clear();
            continue;
        }
        // Pages that existed before the step are where they were, with their contents.
        for (i32 p = 0; p < i32(pages.size()); ++p) {
            EXPECT_EQ(array.page(p), pages[p]) << r.count << " page " << p;
            EXPECT_EQ(*array.get(p * kFastDataPageElements), valueFor<u32>(p)) << r.count;
        }
        for (i32 p = i32(pages.size()); p < array.pageCapacity(); ++p) {
            ASSERT_NE(array.page(p), nullptr);
            pages.push_back(array.page(p));
            *array.get(p * kFastDataPageElements) = valueFor<u32>(p);
        }
    }
}

TEST(FastData, ElementsLieAtPageIndexOver256AndSlotIndexModulo256) {
    FastData<NodeRecord> array;
    array.resize(700);
    const i32 cases[][3] = {{0, 0, 0}, {255, 0, 255}, {256, 1, 0}, {257, 1, 1}, {699, 2, 187}, {767, 2, 255}};
    for (const auto& c : cases)
        EXPECT_EQ(array.get(c[0]), array.page(c[1]) + c[2]) << c[0];
    // New pages are built by the element's constructor, the published slots and the
    // slots beyond the count alike.
    for (i32 i = 0; i < array.pageCapacity() * kFastDataPageElements; ++i) {
        ASSERT_EQ(array.get(i)->parent, 0x3FFFFFFFu) << i;
        ASSERT_EQ(array.get(i)->serial, 0u) << i;
    }
    // The address of the array is the address of its page-table pointer.
    NodeRecord* const* table;
    std::memcpy(&table, &array, sizeof(table));
    EXPECT_EQ(table, array.pageTable());
}

template <class T>
class FastDataSwap : public testing::Test {};
using SwapTypes = testing::Types<u32, void*, NodeRecord, u8>;
TYPED_TEST_SUITE(FastDataSwap, SwapTypes);

TYPED_TEST(FastDataSwap, SwapExchangesTwoElementsAndTouchesNoOther) {
    using T = TypeParam;
    constexpr i32 kCount = 800;
    FastData<T> array;
    array.resize(kCount);
    for (i32 i = 0; i < kCount; ++i)
        *array.get(i) = valueFor<T>(i);
    const i32 pairs[][2] = {{3, 700}, {255, 256}, {10, 10}, {799, 0}};
    std::vector<i32> expected(kCount);
    for (i32 i = 0; i < kCount; ++i)
        expected[i] = i;
    for (const auto& pair : pairs) {
        array.swap(pair[0], pair[1]);
        std::swap(expected[pair[0]], expected[pair[1]]);
    }
    for (i32 i = 0; i < kCount; ++i)
        ASSERT_TRUE(sameBytes(*array.get(i), valueFor<T>(expected[i]))) << i;
}

TEST(FastData, DescriptorIsCountPageCountAndTwoAddresses) {
    StreamRig rig;
    FastData<u32> array;
    array.resize(300);
    array.writeDescriptor(rig.writer);
    rig.writer.flush();
    std::vector<u32> words;
    while (rig.reader.hasData())
        words.push_back(rig.reader.readWord());
    ASSERT_EQ(words.size(), sizeof(void*) == 4 ? 4u : 6u);
    EXPECT_EQ(words[0], 300u);
    EXPECT_EQ(words[1], 2u);
    void* addresses[2];
    std::memcpy(addresses, &words[2], sizeof(addresses));
    EXPECT_EQ(addresses[0], &array);
    // The hold count's address: the set built from the descriptor moves it.
    u32* hold = static_cast<u32*>(addresses[1]);
    EXPECT_EQ(*hold, 0u);
    ++*hold;
    EXPECT_EQ(array.holdCount(), 1u);
    --*hold;
}

TEST(FastDataSet, CopyReadsTheSameElementsAndHoldsTheArrayUntilReleased) {
    StreamRig rig;
    FastData<NodeRecord> array;
    FastData<u32> empty;
    array.resize(1000);
    for (i32 i = 0; i < array.count(); ++i)
        *array.get(i) = valueFor<NodeRecord>(i);
    array.writeDescriptor(rig.writer);
    empty.writeDescriptor(rig.writer);
    rig.writer.flush();

    AllocationCounter counter;
    auto set = std::make_unique<FastDataSet<NodeRecord>>();
    auto emptySet = std::make_unique<FastDataSet<u32>>();
    set->read(rig.reader);
    emptySet->read(rig.reader);
    EXPECT_EQ(counter.allocs(), 0u);
    EXPECT_EQ(array.holdCount(), 1u);
    EXPECT_EQ(empty.holdCount(), 1u);
    EXPECT_EQ(set->count(), 1000);
    EXPECT_EQ(set->pageCount(), 4);
    EXPECT_EQ(set->source(), &array);
    EXPECT_EQ(emptySet->pageCount(), 0);
    for (i32 i = 0; i < set->count(); ++i)
        ASSERT_EQ(set->get(i), array.get(i)) << i;

    // The copy is a snapshot: the table may move when the array grows, the pages do not.
    array.resize(5000);
    for (i32 i = 0; i < 1000; ++i)
        ASSERT_TRUE(sameBytes(*set->get(i), valueFor<NodeRecord>(i))) << i;

    set->release();
    emptySet->release();
    EXPECT_EQ(array.holdCount(), 0u);
    EXPECT_EQ(empty.holdCount(), 0u);
}

TEST(FastDataSet, CopyCoversEveryTwentyBitIndexAndStopsThere) {
    // One element past the 20-bit index space needs one page more than the copy holds.
    StreamRig rig;
    FastData<u8> array;
    array.resize(kFastDataMaxSharedElements + 1);
    ASSERT_EQ(array.pageCount(), kFastDataMaxSharedPages + 1);
    const i32 probes[] = {0, 131071, 131072, kFastDataMaxSharedElements};
    for (i32 i : probes)
        *array.get(i) = u8(i * 7 + 1);
    array.writeDescriptor(rig.writer);
    rig.writer.flush();

    auto set = std::make_unique<FastDataSet<u8>>();
    set->read(rig.reader);
    EXPECT_EQ(set->pageCount(), kFastDataMaxSharedPages);
    EXPECT_EQ(set->count(), kFastDataMaxSharedElements);
    for (i32 i : probes)
        EXPECT_EQ(*set->get(i), u8(i * 7 + 1)) << i;
    set->release();
}
