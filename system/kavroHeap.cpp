// Placeholder heap: one host block per allocation, 16-byte aligned.
#include "kavroHeap.hpp"

#include "kavroMemory.hpp"

namespace Kavro {

namespace {
struct alignas(16) StubHeader {
    void* raw;
    void* next;
    void* prev;
    size_t size;
};
} // namespace

void* Heap::allocate(size_t size) {
    size_t total = size + sizeof(StubHeader) + 16;
    void* raw = g_systemServices->allocateMemory(unsigned(total));
    if (!raw)
        return nullptr;
    auto base = (reinterpret_cast<uintptr_t>(raw) + 15) & ~uintptr_t(15);
    auto* header = reinterpret_cast<StubHeader*>(base);
    header->raw = raw;
    header->size = total;
    header->prev = nullptr;
    header->next = m_chunks;
    if (m_chunks)
        static_cast<StubHeader*>(m_chunks)->prev = header;
    m_chunks = header;
    m_hostBytes += u32(total);
    return header + 1;
}

void Heap::release(void* block) {
    if (!block)
        return;
    auto* header = static_cast<StubHeader*>(block) - 1;
    if (header->prev)
        static_cast<StubHeader*>(header->prev)->next = header->next;
    else
        m_chunks = header->next;
    if (header->next)
        static_cast<StubHeader*>(header->next)->prev = header->prev;
    m_hostBytes -= u32(header->size);
    g_systemServices->releaseMemory(header->raw);
}

void Heap::releaseAll() {
    while (m_chunks)
        release(static_cast<StubHeader*>(m_chunks) + 1);
}

} // namespace Kavro
