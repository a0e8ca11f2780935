// Last-in-first-out scratch memory over one pre-allocated buffer, falling back to the
// heap for what does not fit. Not locked: one allocator serves one thread at a time, so
// the API worker has g_tempAllocator and other threads keep allocators of their own.
// Callers take scratch memory through ScratchBlock, which gives it back at scope end.
#pragma once

#include "kavroArray.hpp"
#include "kavroAssert.hpp"

namespace Kavro {

class TempAllocator {
public:
    // Buffer capacity that Library::init gives g_tempAllocator.
    static constexpr i32 kLibraryCapacity = 1024;
    static constexpr u32 kGranule = 16;
    static constexpr u32 kBufferAlignment = 32;
    // Records the records array gains beyond its capacity plus the index when it grows.
    static constexpr i32 kRecordGrowth = 8;

    constexpr TempAllocator() = default;
    ~TempAllocator();
    TempAllocator(const TempAllocator&) = delete;
    TempAllocator& operator=(const TempAllocator&) = delete;

    // Replaces the buffer with one of capacity bytes (none for 0) and frees the records
    // array; only while no scratch allocation is live.
    void init(i32 capacity);
    // n bytes rounded up to 16, 16-byte aligned: from the buffer when they fit, else
    // from the heap.
    void* allocate(u32 n);
    // Gives back the most recent live allocation, which must be block (asserted).
    void release(const void* block);

    i32 capacity() const { return m_capacity; }
    i32 used() const { return m_used; }
    u32 recordCount() const { return m_recordCount; }
    i32 recordCapacity() const { return m_records.capacity(); }
    const u8* base() const { return m_base; }

private:
    struct Record {
        void* block;  // heap block, or null when the memory is in the buffer
        void* data;   // what allocate returned
        u32 size;
    };

    i32 m_capacity = 0;
    i32 m_used = 0;
    void* m_raw = nullptr;
    u8* m_base = nullptr;
    u32 m_recordCount = 0;
    Array<Record> m_records;
};

// The API worker's scratch allocator.
extern TempAllocator g_tempAllocator;

// Scratch memory of an allocator for one scope: taken when built, given back when
// destroyed. Scopes nest, so releases stay last in, first out. Null data when the memory
// was refused.
class ScratchBlock {
public:
    ScratchBlock(TempAllocator& allocator, size_t bytes)
        : m_allocator(allocator), m_data(allocator.allocate(u32(bytes))) {}
    explicit ScratchBlock(size_t bytes) : ScratchBlock(g_tempAllocator, bytes) {}
    ~ScratchBlock() { m_allocator.release(m_data); }
    ScratchBlock(const ScratchBlock&) = delete;
    ScratchBlock& operator=(const ScratchBlock&) = delete;

    void* data() const { return m_data; }
    template <class T>
    T* as() const {
        return static_cast<T*>(m_data);
    }

private:
    TempAllocator& m_allocator;
    void* m_data;
};

} // namespace Kavro
