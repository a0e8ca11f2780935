// The query vertex-buffer pool: filled and emptied whole.
#include "kavroBuffer.hpp"

#include "kavroMemory.hpp"

#include <cstring>

namespace Kavro {

constinit VertexBufferPool g_vertexBufferPool;

bool VertexBufferPool::fill() {
    // A filled pool keeps its blocks; allocating again would lose them.
    if (!empty())
        return true;
    for (u32 i = 0; i < kBufferCount; ++i) {
        void* block = allocate(sizeof(Buffer), "Vertex buffer pool");
        if (!block) {
            // A refusal part-way gives back the blocks already taken, so the pool ends up full or
            // empty.
            clear();
            return false;
        }
        std::memset(block, 0, sizeof(Buffer));
        m_buffers[i] = static_cast<Buffer*>(block);
    }
    return true;
}

void VertexBufferPool::clear() {
    for (u32 i = kBufferCount; i-- > 0;) {
        deallocate(m_buffers[i]);
        m_buffers[i] = nullptr;
    }
    // Dropped with the buffers, so it cannot outlast them.
    m_current = nullptr;
}

} // namespace Kavro
