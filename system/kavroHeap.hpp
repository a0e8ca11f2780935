// Binned best-fit heap over chunks of at least 64 KB taken from the host services.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

class Heap {
public:
    void* allocate(size_t size);
    void release(void* block);
    // Returns every chunk to the host, newest first, and leaves the heap empty.
    void releaseAll();
    u32 hostBytes() const { return m_hostBytes; }
    u32 usedBytes() const { return m_usedBytes; }

private:
    void* m_chunks = nullptr;
    u32 m_hostBytes = 0;
    u32 m_usedBytes = 0;
};

} // namespace Kavro
