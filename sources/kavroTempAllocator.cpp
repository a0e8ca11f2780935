// The buffer serves requests by moving a counter; each live allocation has a record so
// that release knows whether to move the counter back or free a heap block.
#include "kavroTempAllocator.hpp"

#include <cstdint>

namespace Kavro {

namespace {
constexpr const char* kTag = "kavroTempAllocator";
}

TempAllocator::~TempAllocator() { deallocate(m_raw); }

void TempAllocator::init(i32 capacity) {
    KAVRO_ASSERT(m_recordCount == 0);
    m_records.destroy();
    deallocate(m_raw);
    m_raw = nullptr;
    m_base = nullptr;
    m_used = 0;
    m_capacity = capacity;
    if (capacity > 0) {
        m_raw = Kavro::allocate(size_t(capacity) + kBufferAlignment, kTag);
        if (!m_raw) {
            m_capacity = 0;
            return;
        }
        uintptr_t raw = reinterpret_cast<uintptr_t>(m_raw);
        m_base = static_cast<u8*>(m_raw) + ((kBufferAlignment - raw % kBufferAlignment) % kBufferAlignment);
    }
}

void* TempAllocator::allocate(u32 n) {
    i32 index = i32(m_recordCount++);
    u32 size = (n + kGranule - 1) & ~(kGranule - 1);
    if (index >= m_records.capacity())
        m_records.resize(m_records.capacity() + index + kRecordGrowth);
    Record& record = m_records[index];
    record.size = size;
    // A size that wraps in the rounding is served by nothing in the buffer; the heap
    // refuses the unrounded request.
    const bool wrapped = size < n;
    if (!wrapped && i64(m_used) + size <= m_capacity) {
        record.block = nullptr;
        record.data = m_base + m_used;
        m_used += i32(size);
        return record.data;
    }
    record.block = Kavro::allocate(wrapped ? size_t(n) : size_t(size), kTag);
    record.data = record.block;
    // A refused heap block holds nothing of the buffer: its release must not give any back.
    if (!record.block)
        record.size = 0;
    return record.block;
}

void TempAllocator::release(const void* block) {
    KAVRO_ASSERT(m_recordCount > 0);
    Record& record = m_records[i32(--m_recordCount)];
    KAVRO_ASSERT(record.data == block);
    if (record.block)
        deallocate(record.block);
    else
        m_used -= i32(record.size);
}

} // namespace Kavro
