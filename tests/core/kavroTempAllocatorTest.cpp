/*
 * Exercises a stack-like allocator that serves requests from one buffer and turns to the heap when
 * the rest of that buffer is too small. The usual path is init with a size, allocate, compare
 * used() and the record figures, release newest first, then init(0) to give the buffer and records
 * array back. An allocation counter and a fake host show what reaches the heap and what happens
 * when the heap refuses. The process-wide allocator is shared state, so a test that gives it a
 * buffer has to take it away again.
 */
#include "kavroAllocationCounter.hpp"
#include "kavroFakeHostServices.hpp"
#include "kavroTempAllocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Kavro;
using KavroTest::AllocationCounter;

namespace {

// The range is half-open: a heap block starting exactly one past the buffer's last byte counts as
// outside. With no buffer (null base, capacity 0) no address is inside.
bool inBuffer(const TempAllocator& temp, const void* p) {
    const u8* q = static_cast<const u8*>(p);
    return q >= temp.base() && q < temp.base() + temp.capacity();
}

} // namespace

TEST(TempAllocator, GlobalStartsWithoutABuffer) {
    EXPECT_EQ(g_tempAllocator.capacity(), 0);
    EXPECT_EQ(g_tempAllocator.base(), nullptr);
    EXPECT_EQ(g_tempAllocator.recordCapacity(), 0);
}

TEST(TempAllocator, BufferThenHeapThenBufferAndLifoRelease) {
    AllocationCounter counter;
    TempAllocator temp;
    temp.init(TempAllocator::kLibraryCapacity);
    // Init allocates the buffer alone; the records array waits for the first allocate.
    EXPECT_EQ(counter.allocs(), 1u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(temp.base()) % 32, 0u);

    struct Step { u32 request; bool fromBuffer; i32 usedAfter; };
    // 1000 rounds up to 1008. Another 32 would need 1040 bytes and does not fit, so it goes to the
    // heap and used() stays put; 16 still fits and gives 1024. A heap fall-back therefore does not
    // close the buffer to later, smaller requests.
    const Step steps[] = {{1000, true, 1008}, {32, false, 1008}, {16, true, 1024}};
    std::vector<void*> blocks;
    for (const Step& s : steps) {
        u32 allocsBefore = counter.allocs();
        void* p = temp.allocate(s.request);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % 16, 0u);
        EXPECT_EQ(inBuffer(temp, p), s.fromBuffer) << s.request;
        EXPECT_EQ(temp.used(), s.usedAfter) << s.request;
        // The first request also sizes the records array.
        EXPECT_EQ(counter.allocs() - allocsBefore, (s.fromBuffer ? 0u : 1u) + (blocks.empty() ? 1u : 0u));
        blocks.push_back(p);
    }
    EXPECT_EQ(blocks[0], temp.base());
    EXPECT_EQ(blocks[2], temp.base() + 1008);

    u32 freesBefore = counter.frees();
    // Newest first: the 16-byte block takes used() from 1024 to 1008, the heap block changes
    // nothing, and the 1000-byte block brings it to 0.
    const i32 usedAfterRelease[] = {1008, 1008, 0};
    for (i32 used : usedAfterRelease) {
        temp.release(blocks.back());
        blocks.pop_back();
        EXPECT_EQ(temp.used(), used);
    }
    EXPECT_EQ(counter.frees() - freesBefore, 1u) << "the heap block went back";
    EXPECT_EQ(temp.recordCount(), 0u);
    // The buffer and the records array are still held after the last release; this gives both
    // back, so the two counts can match.
    temp.init(0);
    EXPECT_EQ(counter.frees(), counter.allocs());
}

TEST(TempAllocator, RoundsToSixteen) {
    TempAllocator temp;
    temp.init(256);
    struct Row { u32 request; i32 used; };
    // The used column is cumulative: 1 adds 16, 16 adds 16, 17 adds 32, 0 adds nothing and 47 adds
    // 48, which makes 112 of the 256 bytes.
    const Row rows[] = {{1, 16}, {16, 32}, {17, 64}, {0, 64}, {47, 112}};
    std::vector<void*> blocks;
    for (const Row& r : rows) {
        blocks.push_back(temp.allocate(r.request));
        EXPECT_EQ(temp.used(), r.used) << r.request;
    }
    for (; !blocks.empty(); blocks.pop_back())
        temp.release(blocks.back());
    EXPECT_EQ(temp.used(), 0);
    temp.init(0);
}

TEST(TempAllocator, RecordArrayGrowsToCapacityPlusIndexPlusEight) {
    TempAllocator temp;
    temp.init(64);
    // Live allocation count -> records array capacity.
    struct Row { u32 live; i32 capacity; };
    // The array grows when the next record's index equals its capacity, to capacity + index + 8: 0
    // + 0 + 8 = 8, then 8 + 8 + 8 = 24, then 24 + 24 + 8 = 56. Four rounded blocks fill the
    // 64-byte buffer, so later ones come from the heap and still take a record each.
    const Row rows[] = {{1, 8}, {8, 8}, {9, 24}, {24, 24}, {25, 24 + 24 + 8}};
    std::vector<void*> blocks;
    for (const Row& r : rows) {
        while (blocks.size() < r.live)
            blocks.push_back(temp.allocate(8));
        EXPECT_EQ(temp.recordCapacity(), r.capacity) << r.live;
    }
    for (; !blocks.empty(); blocks.pop_back())
        temp.release(blocks.back());
    EXPECT_EQ(temp.used(), 0);
    EXPECT_EQ(temp.recordCapacity(), 56) << "kept until init";
    temp.init(64);
    EXPECT_EQ(temp.recordCapacity(), 0);
    temp.init(0);
}

TEST(TempAllocator, WithoutABufferEveryRequestGoesToTheHeap) {
    AllocationCounter counter;
    TempAllocator temp;
    temp.init(128);
    temp.init(0);
    EXPECT_EQ(temp.capacity(), 0);
    EXPECT_EQ(temp.base(), nullptr);
    EXPECT_EQ(counter.frees(), counter.allocs()) << "init(0) leaves nothing";
    void* a = temp.allocate(16);
    void* b = temp.allocate(100);
    EXPECT_NE(a, nullptr);
    EXPECT_NE(b, nullptr);
    EXPECT_EQ(temp.used(), 0);
    // Heap blocks have records too, so they also go back newest first.
    temp.release(b);
    temp.release(a);
    temp.init(0);
    EXPECT_EQ(counter.frees(), counter.allocs());
}

TEST(TempAllocator, PrivateAllocatorsDoNotDisturbTheGlobalOne) {
    g_tempAllocator.init(TempAllocator::kLibraryCapacity);
    void* shared = g_tempAllocator.allocate(100);
    {
        TempAllocator local;
        local.init(512);
        void* mine = local.allocate(200);
        EXPECT_TRUE(inBuffer(local, mine));
        EXPECT_FALSE(inBuffer(g_tempAllocator, mine));
        // 100 rounded to 112; the 200 bytes taken from the local allocator must not show here.
        EXPECT_EQ(g_tempAllocator.used(), 112);
        local.release(mine);
    }
    EXPECT_EQ(g_tempAllocator.recordCount(), 1u);
    EXPECT_EQ(shared, g_tempAllocator.base());
    g_tempAllocator.release(shared);
    EXPECT_EQ(g_tempAllocator.used(), 0);
    // Leaves the shared allocator without a buffer, the state GlobalStartsWithoutABuffer expects
    // if it runs later in the same process.
    g_tempAllocator.init(0);
}

// A heap fall-back that the host refuses takes nothing from the buffer, so its release
// leaves the buffer's count alone and later requests do not overlap live ones.
TEST(TempAllocator, RefusedHeapFallBackReleasesNothingOfTheBuffer) {
    Kavro::Test::FakeHostServices host(1);
    Kavro::Test::ScopedSystemServices scope(&host);
    {
        TempAllocator temp;
        temp.init(TempAllocator::kLibraryCapacity);
        void* first = temp.allocate(1000);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(temp.allocate(100000), nullptr) << "the host refuses a second chunk";
        // A caller may pair a failed allocate with a release of null. If that popped the 1000-byte
        // block, used() would drop to 0 and the next request would overlap it.
        temp.release(nullptr);
        EXPECT_EQ(temp.used(), 1008);
        void* next = temp.allocate(16);
        EXPECT_EQ(next, temp.base() + 1008);
        temp.release(next);
        temp.release(first);
        EXPECT_EQ(temp.used(), 0);
        temp.init(0);
    }
    EXPECT_EQ(host.outstandingBytes(), 0u);
}

// A request whose rounding to 16 would wrap past 2^32 cannot be served: it gets no
// memory instead of a zero-byte piece of the buffer.
TEST(TempAllocator, RequestTooLargeToRoundGetsNothing) {
    TempAllocator temp;
    temp.init(TempAllocator::kLibraryCapacity);
    // 0xFFFFFFF1 is the smallest request that wraps: adding 15 gives 2^32, which is 0 in 32 bits.
    // 0xFFFFFFF0 is already a multiple of 16.
    for (u32 request : {0xFFFFFFF1u, 0xFFFFFFFFu}) {
        EXPECT_EQ(temp.allocate(request), nullptr) << request;
        EXPECT_EQ(temp.used(), 0);
        temp.release(nullptr);
        EXPECT_EQ(temp.used(), 0);
    }
    temp.init(0);
}

// Scratch blocks nest: each gives its memory back as its scope ends, innermost first.
TEST(TempAllocator, ScratchBlocksGiveBackAtScopeEnd) {
    TempAllocator temp;
    temp.init(256);
    {
        ScratchBlock outer(temp, 100);
        EXPECT_EQ(outer.data(), temp.base());
        {
            ScratchBlock inner(temp, 16);
            // The outer 100 bytes occupy 112 after rounding, so the inner block starts there.
            EXPECT_EQ(inner.as<u8>(), temp.base() + 112);
            EXPECT_EQ(temp.recordCount(), 2u);
        }
        EXPECT_EQ(temp.used(), 112);
    }
    EXPECT_EQ(temp.used(), 0);
    EXPECT_EQ(temp.recordCount(), 0u);
    temp.init(0);
}

#if defined(KAVRO_ENABLE_ASSERTS)
// Giving back anything but the most recent allocation is a fault of the caller: it stops
// the process rather than corrupting the buffer's count.
TEST(TempAllocatorDeathTest, ReleaseOutOfOrderStops) {
    // This style runs the death test in a freshly started process instead of a bare fork, which
    // matters when other threads may exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            TempAllocator temp;
            temp.init(256);
            void* first = temp.allocate(16);
            temp.allocate(16);
            temp.release(first);
        },
        "");
}
#endif
