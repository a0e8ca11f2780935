// Hash map from 32-bit keys to values of one word (u32 or pointer); grows and never
// shrinks. The table behind NameHash.
#pragma once

#include "kavroKeyHash.hpp"
#include "kavroMemory.hpp"

#include <type_traits>

namespace Kavro {

// Map with chained buckets; keys may repeat, the newest first along a chain.
template <class V = u32>
class Hash {
    static_assert(std::is_trivially_copyable_v<V>, "values are copied as plain words");

public:
    static constexpr u32 kNone = kNoEntry;
    static constexpr u32 kFirstBuckets = 4;

    Hash() { grow(); }
    ~Hash() {
        deallocate(m_buckets);
        deallocate(m_entries);
    }
    Hash(const Hash&) = delete;
    Hash& operator=(const Hash&) = delete;

    // Adds the pair at the head of its chain; an existing entry with the key stays behind it.
    // False, with nothing added, when the table is full and the host refuses a larger one.
    bool insert(u32 key, V value) {
        if (m_freeHead == kNone && !grow())
            return false;
        u32 b = hashKey(key, m_bucketCount);
        u32 e = m_freeHead;
        m_freeHead = m_entries[e].next;
        m_entries[e].key = key;
        m_entries[e].value = value;
        m_entries[e].next = m_buckets[b];
        m_buckets[b] = e;
        ++m_count;
        return true;
    }

    // The value of the first entry with the key along its chain; V{} when absent.
    V get(u32 key) const {
        u32 e = find(key);
        return e == kNone ? V{} : m_entries[e].value;
    }

    bool contains(u32 key) const { return find(key) != kNone; }

    // Removes the first entry with the key; an absent key changes nothing.
    void remove(u32 key) {
        if (m_bucketCount && unlinkFromChain(&m_buckets[hashKey(key, m_bucketCount)], m_entries, key, m_freeHead))
            --m_count;
    }

    // Visits every (key, value): buckets from 0 upwards, each chain from its head.
    template <class F>
    void forEach(F&& visit) const {
        for (u32 b = 0; b < m_bucketCount; ++b)
            for (u32 e = m_buckets[b]; e != kNone; e = m_entries[e].next)
                visit(m_entries[e].key, m_entries[e].value);
    }

    u32 count() const { return m_count; }
    u32 bucketCount() const { return m_bucketCount; }

private:
    struct Entry {
        u32 next;
        u32 key;
        V value;
    };

    // A table whose first block was refused has no buckets and finds nothing.
    u32 find(u32 key) const {
        return m_bucketCount ? findInChain(m_buckets[hashKey(key, m_bucketCount)], m_entries, key) : kNone;
    }

    // Doubles the table (4 buckets at first), re-inserting every entry in iteration order
    // into new entries 0, 1, 2, ... and chaining the rest as the free list.
    bool grow() {
        u32 m = m_bucketCount * 2 > kFirstBuckets ? m_bucketCount * 2 : kFirstBuckets;
        u32* buckets = static_cast<u32*>(allocate(m * sizeof(u32), "kavroHash"));
        Entry* entries = static_cast<Entry*>(allocate(m * sizeof(Entry), "kavroHash"));
        if (!buckets || !entries) {
            deallocate(buckets);
            deallocate(entries);
            return false;
        }
        for (u32 i = 0; i < m; ++i) {
            buckets[i] = kNone;
            entries[i].next = kNone;
        }
        u32 next = 0;
        for (u32 b = 0; b < m_bucketCount; ++b) {
            for (u32 e = m_buckets[b]; e != kNone; e = m_entries[e].next) {
                u32 nb = hashKey(m_entries[e].key, m);
                entries[next] = m_entries[e];
                entries[next].next = buckets[nb];
                buckets[nb] = next;
                ++next;
            }
        }
        for (u32 i = next; i + 1 < m; ++i)
            entries[i].next = i + 1;
        m_freeHead = next < m ? next : kNone;
        deallocate(m_buckets);
        deallocate(m_entries);
        m_buckets = buckets;
        m_entries = entries;
        m_bucketCount = m;
        return true;
    }

    u32* m_buckets = nullptr;
    Entry* m_entries = nullptr;
    u32 m_freeHead = kNone;
    u32 m_bucketCount = 0;
    u32 m_count = 0;
};

} // namespace Kavro
