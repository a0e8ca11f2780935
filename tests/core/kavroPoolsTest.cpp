/*
 * Checks a pool that hands out elements of one size from chunks of 256, linked in both directions
 * with the newest chunk at the head. An allocation reuses a free element before a new chunk is
 * made, and a chunk goes back to the heap as soon as its last live element is released. The tests
 * follow this through the chunk list and through counted heap calls, two for each chunk. The
 * global pools are shared by the whole process, so the tests that use them leave them empty.
 */
#include "kavroAllocationCounter.hpp"
#include "kavroFixedPoolAllocator.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace Kavro;
using KavroTest::AllocationCounter;

namespace {

// Follows the next links from the head, so an empty pool gives 0.
u32 chunkCount(const FixedPoolAllocator& pool) {
    u32 n = 0;
    for (const PoolChunk* c = pool.head(); c; c = c->next)
        ++n;
    return n;
}

} // namespace

TEST(FixedPoolAllocator, ElementSizesOfTheGlobalPools) {
    struct Row { const FixedPoolAllocator& pool; u32 size32, size64; };
    const Row rows[] = {
        {g_objectPool, 16, 24}, {g_instancePool, 24, 48}, {g_aabbPool, 32, 32}, {g_nodePool, 48, 64},
    };
    for (const Row& r : rows) {
        // The pointer size picks the column, as the element size of every pool here but the box
        // pool depends on it.
        EXPECT_EQ(r.pool.elementSize(), sizeof(void*) == 4 ? r.size32 : r.size64);
        EXPECT_EQ(r.pool.elementsPerChunk(), 256u);
        // This holds only while no test run earlier in the process leaves an element in a global
        // pool.
        EXPECT_EQ(r.pool.head(), nullptr) << "empty at load";
    }
    EXPECT_EQ(g_objectPool.elementSize(), kObjectRecordSize);
    EXPECT_EQ(g_instancePool.elementSize(), kInstanceRecordSize);
    EXPECT_EQ(g_aabbPool.elementSize(), kAABBRecordSize);
    EXPECT_EQ(g_nodePool.elementSize(), kNodeRecordSize);
}

TEST(FixedPoolAllocator, ElementsHoldAtLeastAnAlignedPointer) {
    struct Row { u32 size, stride32, stride64; };
    // Sizes are rounded up to a multiple of the pointer size: 5 becomes 8 either way, while 33
    // becomes 36 with 4-byte pointers and 40 with 8-byte ones.
    const Row rows[] = {{1, 4, 8}, {4, 4, 8}, {5, 8, 8}, {12, 12, 16}, {20, 20, 24}, {33, 36, 40}};
    for (const Row& r : rows) {
        FixedPoolAllocator pool(r.size);
        EXPECT_EQ(pool.elementSize(), sizeof(void*) == 4 ? r.stride32 : r.stride64) << r.size;
    }
}

TEST(FixedPoolAllocator, ChunksOf256WithTheNewestAtTheHead) {
    for (u32 size : {kObjectRecordSize, kInstanceRecordSize, kAABBRecordSize, kNodeRecordSize}) {
        FixedPoolAllocator pool(size);
        AllocationCounter counter;
        std::vector<u8*> elements;
        for (int i = 0; i < 256; ++i)
            elements.push_back(static_cast<u8*>(pool.allocate()));
        const PoolChunk* first = pool.head();
        ASSERT_NE(first, nullptr);
        // The block starts on a 32-byte boundary for each element size, so boxes, which are 32
        // bytes apart, are all aligned to 32 as well.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(first->base) % 32, 0u);
        for (size_t k = 0; k < elements.size(); ++k)
            ASSERT_EQ(elements[k], first->base + k * size) << "element k lies k x size after element 0";
        EXPECT_EQ(first->freeCount, 0u);
        EXPECT_EQ(counter.allocs(), 2u) << "header and element block";

        // The first chunk is full, so the 257th element makes a second one, which goes in front
        // and has 255 elements left.
        elements.push_back(static_cast<u8*>(pool.allocate()));
        EXPECT_EQ(chunkCount(pool), 2u);
        const PoolChunk* second = pool.head();
        EXPECT_NE(second, first);
        EXPECT_EQ(second->next, first);
        EXPECT_EQ(first->prev, second);
        EXPECT_EQ(second->freeCount, 255u);
        EXPECT_EQ(elements.back(), second->base);
        EXPECT_EQ(counter.allocs(), 4u);

        // Releasing in allocation order empties the first chunk while it is still behind the head,
        // and then the head itself.
        for (u8* e : elements)
            pool.release(e);
        EXPECT_EQ(pool.head(), nullptr);
        EXPECT_EQ(counter.frees(), 4u);
    }
}

TEST(FixedPoolAllocator, ChunkGoesWhenItsLastElementGoesHeadOrNot) {
    FixedPoolAllocator pool(kAABBRecordSize);
    std::vector<void*> elements;
    // The first 256 elements fill one chunk, and element 256 sits alone in the newer one at the
    // head.
    for (int i = 0; i < 257; ++i)
        elements.push_back(pool.allocate());
    AllocationCounter counter;
    // Last live element of the head chunk.
    pool.release(elements[256]);
    EXPECT_EQ(chunkCount(pool), 1u);
    EXPECT_EQ(counter.frees(), 2u);
    // The older chunk has become the head, so its back link to the freed chunk must be gone.
    EXPECT_EQ(pool.head()->prev, nullptr);

    // The older chunk is still full, so this makes a new head chunk again.
    elements[256] = pool.allocate();
    ASSERT_EQ(chunkCount(pool), 2u);
    const PoolChunk* head = pool.head();
    // All of the older, non-head chunk.
    counter.reset();
    for (int i = 0; i < 256; ++i)
        pool.release(elements[size_t(i)]);
    EXPECT_EQ(chunkCount(pool), 1u);
    EXPECT_EQ(pool.head(), head);
    // The head's forward link must no longer lead to the chunk that was freed behind it.
    EXPECT_EQ(head->next, nullptr);
    EXPECT_EQ(counter.frees(), 2u);
    pool.release(elements[256]);
    EXPECT_EQ(pool.head(), nullptr);
}

TEST(FixedPoolAllocator, ReleasedElementIsTheNextHandedOutAndFreeChunksComeFirst) {
    FixedPoolAllocator pool(kNodeRecordSize);
    std::vector<void*> elements;
    // Two full chunks: elements 0 to 255 lie in the older one, behind the head.
    for (int i = 0; i < 512; ++i)
        elements.push_back(pool.allocate());
    // Free elements of the older chunk are found past the full head, last released first.
    pool.release(elements[10]);
    pool.release(elements[3]);
    EXPECT_EQ(pool.allocate(), elements[3]);
    EXPECT_EQ(pool.allocate(), elements[10]);
    for (void* e : elements)
        pool.release(e);
    EXPECT_EQ(pool.head(), nullptr);
}

TEST(FixedPoolAllocator, FreeAllChunksAndEmptyGlobalPools) {
    AllocationCounter counter;
    FixedPoolAllocator pool(kInstanceRecordSize);
    // 600 elements take three chunks (256 + 256 + 88). None is released, so freeAllChunks drops
    // them while in use, and their pointers must not be used afterwards.
    for (int i = 0; i < 600; ++i)
        pool.allocate();
    pool.freeAllChunks();
    EXPECT_EQ(pool.head(), nullptr);

    // The lock is a heap allocation too and is destroyed by emptyGlobalPools, so it counts on both
    // sides of the final balance.
    createObjectPoolLock();
    ASSERT_NE(g_objectPoolLock, nullptr);
    void* object = allocateObjectBlock();
    ASSERT_NE(object, nullptr);
    g_instancePool.allocate();
    AABB* box = allocateAABB();
    ASSERT_NE(box, nullptr);
    g_nodePool.allocate();
    // Every global pool has a live element at this point, so each has a chunk to give back.
    FixedPoolAllocator::emptyGlobalPools();
    for (const FixedPoolAllocator* p : {&g_objectPool, &g_instancePool, &g_aabbPool, &g_nodePool})
        EXPECT_EQ(p->head(), nullptr);
    EXPECT_EQ(g_objectPoolLock, nullptr);
    EXPECT_EQ(counter.frees(), counter.allocs()) << "chunks and the lock went back";
}

TEST(FixedPoolAllocator, AllocateAABBZeroesMinAndMaxOnly) {
    // A second live box keeps the chunk, so the same element comes back.
    AABB* other = allocateAABB();
    AABB* box = allocateAABB();
    // The box is viewed as eight words: 0 to 2 are min, 4 to 6 are max, and 3 and 7 lie outside
    // both.
    f32* floats = reinterpret_cast<f32*>(box);
    u32* words = reinterpret_cast<u32*>(box);
    // Non-zero values everywhere ensure that the zeros found later were written by allocateAABB.
    for (int i = 0; i < 8; ++i)
        floats[i] = 9.0f;
    words[3] = 0x1234;
    words[7] = 0x5678;
    releaseAABB(box);
    releaseAABB(nullptr);
    // The box released last is handed out first, and releasing null in between must not change
    // that.
    ASSERT_EQ(allocateAABB(), box);
    for (int i : {0, 1, 2, 4, 5, 6})
        EXPECT_EQ(floats[i], 0.0f) << i;
    // These two words survive the release and the new allocation, so a caller cannot expect them
    // to be zero in a new box.
    EXPECT_EQ(words[3], 0x1234u);
    EXPECT_EQ(words[7], 0x5678u);
    releaseAABB(box);
    releaseAABB(other);
    EXPECT_EQ(g_aabbPool.head(), nullptr);
}
