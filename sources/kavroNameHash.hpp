// Map from 32-bit keys to owned copies of zero-terminated names; its table exists only
// while it holds a name.
#pragma once

#include "kavroHash.hpp"

namespace Kavro {

class NameHash {
public:
    constexpr NameHash() = default;
    ~NameHash();
    NameHash(const NameHash&) = delete;
    NameHash& operator=(const NameHash&) = delete;

    // Drops the key's name, then stores a copy of name when it is neither null nor empty.
    void set(u32 key, const char* name);
    // The key's name, or null.
    const char* get(u32 key) const;
    // Frees every name and the table.
    void clear();

    u32 count() const { return m_count; }
    bool hasTable() const { return m_table != nullptr; }

private:
    using Table = Hash<char*>;

    void remove(u32 key);
    void destroyTable();

    Table* m_table = nullptr;
    u32 m_count = 0;
};

// The library's one name table; nothing uses it.
extern NameHash g_nameHash;

} // namespace Kavro
