// Allocator of fixed-size records from chunks of 256, each chunk freed as soon as all
// its elements are back; the library's four pools of object handles and database
// instances, loose boxes and nodes.
#pragma once

#include "kavroDefs.hpp"
#include "kavroSystem.hpp"

#include <cstddef>

namespace Kavro {

struct AABB;

// Elements per chunk of every pool, and the alignment of each chunk's element 0.
inline constexpr u32 kPoolChunkElements = 256;
inline constexpr u32 kPoolElementAlignment = 32;

namespace PoolLayout {
constexpr u32 roundUp(size_t n, size_t multiple) { return u32((n + multiple - 1) / multiple * multiple); }
} // namespace PoolLayout

// Element sizes of the global pools, one per record kind they hold. Each record, once
// defined, static_asserts that its sizeof equals the constant here. On 32-bit x86 they
// are 16, 24, 32 and 48 bytes.
// Public Object handle: table pointer, index word, reference count, ObjectHandle word.
inline constexpr u32 kObjectRecordSize = PoolLayout::roundUp(sizeof(void*) + 3 * sizeof(u32), alignof(void*));
// DatabaseInstance: object index, then five pointers (node list, node, object chain).
inline constexpr u32 kInstanceRecordSize = PoolLayout::roundUp(sizeof(i32), alignof(void*)) + 5 * sizeof(void*);
// AABB: min, spare word, max, spare word.
inline constexpr u32 kAABBRecordSize = 8 * sizeof(f32);
// DatabaseNode: instance list head, AABB, dirty-list links, loose box pointer.
inline constexpr u32 kNodeRecordSize = PoolLayout::roundUp(sizeof(void*) + kAABBRecordSize + 3 * sizeof(void*), alignof(void*));
static_assert(sizeof(void*) != 4 || (kObjectRecordSize == 16 && kInstanceRecordSize == 24 &&
                                     kAABBRecordSize == 32 && kNodeRecordSize == 48),
              "pool element sizes on 32-bit x86");

// One chunk's header; a block of its own, apart from the elements.
struct PoolChunk {
    void* block;        // raw element block, elements x size + 31 bytes
    u8* base;           // element 0, the block rounded up to 32 bytes
    u32 freeCount;
    PoolChunk* next;
    PoolChunk* prev;
    void* freeHead;     // each free element's first word links the next, null ends it
};

// A pool of elements of one size; not locked (g_objectPool is used under its own lock).
class FixedPoolAllocator {
public:
    // Elements are at least a pointer in size and a multiple of its alignment, since a
    // free element holds the free-list link.
    constexpr explicit FixedPoolAllocator(u32 elementSize, u32 elementsPerChunk = kPoolChunkElements)
        : m_elementSize(strideFor(elementSize)), m_elementsPerChunk(elementsPerChunk) {}
    FixedPoolAllocator(const FixedPoolAllocator&) = delete;
    FixedPoolAllocator& operator=(const FixedPoolAllocator&) = delete;

    // An element, contents undefined; null only when the heap cannot give a new chunk.
    void* allocate();
    // Gives back an element of this pool; frees its chunk when that chunk is wholly free.
    void release(void* p);
    // Returns every chunk to the heap; outstanding elements become invalid.
    void freeAllChunks();

    const PoolChunk* head() const { return m_head; }
    u32 elementSize() const { return m_elementSize; }
    u32 elementsPerChunk() const { return m_elementsPerChunk; }

    // The memory step of Library::exit: empties the four global pools, the object pool
    // under its lock, which is then destroyed and cleared.
    static void emptyGlobalPools();

private:
    static constexpr u32 strideFor(u32 size) {
        u32 n = size > sizeof(void*) ? size : u32(sizeof(void*));
        return PoolLayout::roundUp(n, alignof(void*));
    }

    PoolChunk* newChunk();
    void freeChunk(PoolChunk* chunk);

    PoolChunk* m_head = nullptr;
    u32 m_elementSize;
    u32 m_elementsPerChunk;
};

// Object handles: taken on host threads, given back on the API worker, always under
// g_objectPoolLock (allocateObjectBlock, releaseObjectBlock).
extern FixedPoolAllocator g_objectPool;
extern System::Mutex g_objectPoolLock;
// Database instances, loose boxes and nodes: API worker only, no lock.
extern FixedPoolAllocator g_instancePool;
extern FixedPoolAllocator g_aabbPool;
extern FixedPoolAllocator g_nodePool;

// Memory step of Library::init: creates g_objectPoolLock.
void createObjectPoolLock();
bool objectPoolLockExists();

void* allocateObjectBlock();
void releaseObjectBlock(void* p);

// A box from g_aabbPool with min and max set to 0; its spare words keep what they held.
AABB* allocateAABB();
// Null is ignored.
void releaseAABB(AABB* box);

} // namespace Kavro
