// Name copies live in blocks of their own, tagged with this source; the table is built
// for the first name and torn down with the last.
#include "kavroNameHash.hpp"

#include <cstring>
#include <new>

namespace Kavro {

namespace {
constexpr const char* kTag = "kavroNameHash";
}

NameHash::~NameHash() { clear(); }

void NameHash::clear() {
    if (m_table)
        m_table->forEach([](u32, char* copy) { deallocate(copy); });
    destroyTable();
}

void NameHash::set(u32 key, const char* name) {
    // The copy is made before the key's old name is dropped: name may be that very name.
    char* copy = nullptr;
    if (name && name[0]) {
        size_t bytes = std::strlen(name) + 1;
        copy = static_cast<char*>(allocate(bytes, kTag));
        if (copy)
            std::memcpy(copy, name, bytes);
    }
    remove(key);
    if (!copy)
        return;
    if (!m_table) {
        void* block = allocate(sizeof(Table), kTag);
        if (!block) {
            deallocate(copy);
            return;
        }
        m_table = new (block) Table;
    }
    if (!m_table->insert(key, copy)) {
        deallocate(copy);
        if (m_count == 0)
            destroyTable();
        return;
    }
    ++m_count;
}

const char* NameHash::get(u32 key) const { return m_table ? m_table->get(key) : nullptr; }

void NameHash::remove(u32 key) {
    if (!m_table || !m_table->contains(key))
        return;
    deallocate(m_table->get(key));
    m_table->remove(key);
    if (--m_count == 0)
        destroyTable();
}

void NameHash::destroyTable() {
    if (!m_table)
        return;
    m_table->~Table();
    deallocate(m_table);
    m_table = nullptr;
    m_count = 0;
}

} // namespace Kavro
