// A pool of vertex buffers for query geometry: 200 buffers of 80 vertices, handed out in
// pieces. The library keeps it empty; nothing in the exchange with the host uses it.
#pragma once

#include "kavroBoxQueryGeometry.hpp"
#include "kavroDataStreamReader.hpp"

namespace Kavro {

class VertexBufferPool {
public:
    static constexpr u32 kBufferCount = 200;
    static constexpr u32 kBufferVertices = kMaxQueryVertices;

    // A counted array: the vertices used so far in a 16-byte header, then the vertices.
    struct Buffer {
        u32 count;
        u32 reserved[3];
        Vector3 vertices[kBufferVertices];
    };

    // 200 zeroed buffers; false, holding none, when memory is refused.
    bool fill();
    // Frees the buffers, the last first.
    void clear();
    bool empty() const { return m_buffers[0] == nullptr; }
    Buffer* buffer(u32 i) const { return i < kBufferCount ? m_buffers[i] : nullptr; }

    // Room for n (1 to 80) vertices: from the current buffer while it has room, else from
    // the buffer whose address is read next from buffers, after issuePending has been
    // called when that stream holds no word yet. Null for other n.
    template <class IssuePending>
    Vector3* take(u32 n, DataStreamReader& buffers, IssuePending&& issuePending) {
        if (n == 0 || n > kBufferVertices)
            return nullptr;
        if (!m_current || m_current->count + n > kBufferVertices) {
            if (!buffers.hasData())
                issuePending();
            m_current = static_cast<Buffer*>(buffers.readPointer());
            m_current->count = 0;
        }
        Vector3* room = &m_current->vertices[m_current->count];
        m_current->count += n;
        return room;
    }

    // The triangles of up to ten boxes drawn from consecutive vertices.
    const Vector3i* triangles() const { return kQueryTriangles.data(); }

private:
    Buffer* m_buffers[kBufferCount] = {};
    Buffer* m_current = nullptr;
};

extern VertexBufferPool g_vertexBufferPool;

} // namespace Kavro
