// Reads one database node's object indices in order, a batch at a time, for the walk. They
// come from the node record's index array; when the database could not allocate that array,
// from the node's own instance list, which holds the same objects (the database does not
// change while a request is walked), so that a refused array hides nothing.
#pragma once

#include "kavroDatabase.hpp"
#include "kavroSystem.hpp"

namespace Kavro {

class NodeObjectCursor {
public:
    // node may be null: then only the record's array is read.
    void start(const DatabaseNode* node, const DatabaseNodeRecord& record) {
        m_indices = record.objectIndices;
        m_count = record.instanceCount > 0 ? record.instanceCount : 0;
        m_instance = nullptr;
        m_instanceAt = 0;
        if (m_indices || m_count == 0)
            return;
        // The list is counted too: the walk relies on count() objects being there.
        m_instance = node ? node->instances : nullptr;
        i32 listed = 0;
        for (const DatabaseInstance* i = m_instance; i && listed < m_count; i = i->nodeNext)
            ++listed;
        m_count = listed;
    }

    i32 count() const { return m_count; }

    // Copies the indices at positions at, at + 1, ... into out, at most max of them and
    // never past count(); returns how many. Positions only move forward between starts.
    i32 read(i32 at, u32* out, i32 max) {
        const i32 n = m_count - at < max ? m_count - at : max;
        if (n <= 0)
            return 0;
        if (m_indices) {
            System::getData(out, m_indices + at, size_t(n) * sizeof(u32));
            return n;
        }
        for (; m_instanceAt < at; ++m_instanceAt)
            m_instance = m_instance->nodeNext;
        const DatabaseInstance* i = m_instance;
        for (i32 k = 0; k < n; ++k, i = i->nodeNext)
            out[k] = u32(i->object);
        return n;
    }

    // f(object index) for every index from the start.
    template <class F>
    void forEach(F&& f) {
        constexpr i32 kBatch = 32;
        u32 batch[kBatch];
        for (i32 at = 0, n; (n = read(at, batch, kBatch)) > 0; at += n)
            for (i32 k = 0; k < n; ++k)
                f(i32(batch[k]));
    }

private:
    const u32* m_indices = nullptr;
    const DatabaseInstance* m_instance = nullptr;
    i32 m_instanceAt = 0;
    i32 m_count = 0;
};

} // namespace Kavro
