// Last-in-first-out scratch memory over one pre-allocated buffer, falling back to the
// heap for what does not fit. Not locked: one allocator serves one thread at a time, so
// the API worker has g_tempAllocator and other threads keep allocators of their own.
#pragma once

#include "kavroArray.hpp"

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
    // Gives back the most recent live allocation.
    void release();

    i32 capacity() const { return m_capacity; }
    i32 used() const { return m_used; }
    u32 recordCount() const { return m_recordCount; }
    i32 recordCapacity() const { return m_records.capacity(); }
    const u8* base() const { return m_base; }

private:
    struct Record {
        void* block;  // heap block, or null when the memory is in the buffer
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

} // namespace Kavro
