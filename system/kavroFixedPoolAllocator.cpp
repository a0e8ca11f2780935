// Chunks are threaded at the head of a doubly linked list; allocation takes from the
// first chunk with a free element, release finds the chunk that spans the element.
#include "kavroFixedPoolAllocator.hpp"

#include "kavroMemory.hpp"

#include <cstdint>
#include <cstring>

namespace Kavro {

namespace {
constexpr const char* kTag = "FixedPoolAllocator::allocate()";
// Where min and max lie in an AABB, in floats.
constexpr u32 kAABBMinFloat = 0;
constexpr u32 kAABBMaxFloat = 4;
} // namespace

constinit FixedPoolAllocator g_objectPool(kObjectRecordSize);
constinit System::Mutex g_objectPoolLock = nullptr;
constinit FixedPoolAllocator g_instancePool(kInstanceRecordSize);
constinit FixedPoolAllocator g_aabbPool(kAABBRecordSize);
constinit FixedPoolAllocator g_nodePool(kNodeRecordSize);

void* FixedPoolAllocator::allocate() {
    PoolChunk* chunk = m_head;
    // Full chunks stay linked and are passed over, so the cost grows with the number of chunks
    // ahead of the first one with room. A new chunk is made once none has a free element.
    while (chunk && chunk->freeCount == 0)
        chunk = chunk->next;
    if (!chunk && !(chunk = newChunk()))
        return nullptr;
    void* p = chunk->freeHead;
    // The link to the next free element lies in the element itself, so it is read before the
    // caller gets the memory and overwrites it.
    chunk->freeHead = *static_cast<void**>(p);
    --chunk->freeCount;
    return p;
}

void FixedPoolAllocator::release(void* p) {
    uintptr_t q = reinterpret_cast<uintptr_t>(p);
    uintptr_t lastOffset = uintptr_t(m_elementsPerChunk - 1) * m_elementSize;
    PoolChunk* chunk = m_head;
    // The subtraction is unsigned: an address below base wraps to a huge value, so one comparison
    // checks both ends. With 32-byte elements and 256 per chunk, lastOffset is 8160, the start of
    // the last element. A pointer that no chunk spans leaves the pool unchanged.
    while (chunk && !(q - reinterpret_cast<uintptr_t>(chunk->base) <= lastOffset))
        chunk = chunk->next;
    if (!chunk)
        return;
    *static_cast<void**>(p) = chunk->freeHead;
    chunk->freeHead = p;
    // freeChunk gives back the memory behind both chunk and p, so neither may be touched after it.
    if (++chunk->freeCount == m_elementsPerChunk)
        freeChunk(chunk);
}

void FixedPoolAllocator::freeAllChunks() {
    // freeChunk moves m_head on to the next chunk, which ends the loop.
    while (m_head)
        freeChunk(m_head);
}

PoolChunk* FixedPoolAllocator::newChunk() {
    auto* chunk = static_cast<PoolChunk*>(Kavro::allocate(sizeof(PoolChunk), kTag));
    if (!chunk)
        return nullptr;
    // Zeroing leaves prev null, which freeChunk takes as the mark of the list head.
    std::memset(chunk, 0, sizeof(PoolChunk));
    chunk->block = Kavro::allocate(size_t(m_elementsPerChunk) * m_elementSize + kPoolElementAlignment - 1, kTag);
    if (!chunk->block) {
        deallocate(chunk);
        return nullptr;
    }
    uintptr_t raw = reinterpret_cast<uintptr_t>(chunk->block);
    // Rounds up to a multiple of 32 within the 31 spare bytes requested above: a remainder of 8
    // adds 24. The outer modulo turns 32 into 0 for a block that is already aligned.
    chunk->base = static_cast<u8*>(chunk->block) + ((kPoolElementAlignment - raw % kPoolElementAlignment) % kPoolElementAlignment);
    chunk->freeCount = m_elementsPerChunk;
    chunk->next = m_head;
    if (m_head)
        m_head->prev = chunk;
    m_head = chunk;
    // Links the elements in address order, so a fresh chunk hands them out from base upward.
    for (u32 i = 0; i < m_elementsPerChunk; ++i) {
        u8* element = chunk->base + size_t(i) * m_elementSize;
        *reinterpret_cast<void**>(element) = i + 1 < m_elementsPerChunk ? element + m_elementSize : nullptr;
    }
    chunk->freeHead = chunk->base;
    return chunk;
}

void FixedPoolAllocator::freeChunk(PoolChunk* chunk) {
    if (chunk->prev)
        chunk->prev->next = chunk->next;
    else
        m_head = chunk->next;
    if (chunk->next)
        chunk->next->prev = chunk->prev;
    deallocate(chunk->block);
    deallocate(chunk);
}

void FixedPoolAllocator::emptyGlobalPools() {
    {
        System::MutexGuard guard(g_objectPoolLock);
        g_objectPool.freeAllChunks();
    }
    System::Mutex lock = g_objectPoolLock;
    // The guard's scope has closed, so the mutex is not held when it is destroyed. Until a new
    // lock is created, objectPoolLockExists answers false.
    g_objectPoolLock = nullptr;
    System::destroyMutex(lock);
    g_instancePool.freeAllChunks();
    g_aabbPool.freeAllChunks();
    g_nodePool.freeAllChunks();
}

void createObjectPoolLock() { g_objectPoolLock = System::createMutex(); }
bool objectPoolLockExists() { return g_objectPoolLock != nullptr; }

void* allocateObjectBlock() {
    System::MutexGuard guard(g_objectPoolLock);
    return g_objectPool.allocate();
}

void releaseObjectBlock(void* p) {
    System::MutexGuard guard(g_objectPoolLock);
    g_objectPool.release(p);
}

AABB* allocateAABB() {
    auto* floats = static_cast<f32*>(g_aabbPool.allocate());
    if (!floats)
        return nullptr;
    // A recycled element still holds a free-list link in its first bytes; zeroing min overwrites
    // it.
    for (u32 i = 0; i < 3; ++i) {
        floats[kAABBMinFloat + i] = 0.0f;
        floats[kAABBMaxFloat + i] = 0.0f;
    }
    return reinterpret_cast<AABB*>(floats);
}

void releaseAABB(AABB* box) {
    if (box)
        g_aabbPool.release(box);
}

} // namespace Kavro
