// Hash set of 32-bit or pointer keys with room for eight keys inside the object; the
// scene store's small sets (cameras of a cell, dirty objects, the database's scratch set).
#pragma once

#include "kavroKeyHash.hpp"
#include "kavroAssert.hpp"
#include "kavroMemory.hpp"


namespace Kavro {

// Keys and their count as handed out by Set::toArray; the caller frees data with deallocate.
template <class K>
struct SetArray {
    K* data;
    u32 count;
};

// Set of keys in power-of-two buckets (at least 8), never more keys than buckets.
template <class K = u32>
class Set {
public:
    static constexpr u32 kInlineBuckets = 8;
    static constexpr u32 kNone = kNoEntry;

    Set() { useInline(); }
    ~Set() { destroy(); }
    // The set points into its own inline storage, so it is neither copied nor moved.
    Set(const Set&) = delete;
    Set& operator=(const Set&) = delete;

    // False only when the set is full and cannot grow (the host refused memory); the key
    // is then not in the set.
    bool insert(K key) {
        if (m_freeHead == kNone && !resize(m_bucketCount * 2))
            return contains(key);
        u32 b = hashKey(keyBits(key), m_bucketCount);
        if (findInChain(m_buckets[b], m_entries, key) != kNone)
            return true;
        u32 e = m_freeHead;
        m_freeHead = m_entries[e].next;
        m_entries[e].key = key;
        m_entries[e].next = m_buckets[b];
        m_buckets[b] = e;
        ++m_count;
        return true;
    }

    bool contains(K key) const {
        return m_bucketCount != 0 &&
               findInChain(m_buckets[hashKey(keyBits(key), m_bucketCount)], m_entries, key) != kNone;
    }

    // Removes the key when present; halves the table once it is less than a third full.
    void remove(K key) {
        if (m_bucketCount == 0 ||
            !unlinkFromChain(&m_buckets[hashKey(keyBits(key), m_bucketCount)], m_entries, key, m_freeHead))
            return;
        --m_count;
        if (m_bucketCount > kInlineBuckets && 3 * m_count < m_bucketCount)
            resize(m_bucketCount / 2);
    }

    // With shrink, back to the inline storage; without, empty in the storage it has.
    void clear(bool shrink) {
        if (shrink) {
            destroy();
            resize(kInlineBuckets);
            return;
        }
        if (m_bucketCount == 0)
            return;
        for (u32 i = 0; i < m_bucketCount; ++i)
            m_buckets[i] = kNone;
        chainFree(0);
        m_count = 0;
    }

    // Rebuilds the table with max(n, 8) buckets (a power of two above the key count),
    // re-inserting the keys in iteration order. False, with the set as it was, when the
    // host refuses the new storage.
    bool resize(u32 n) {
        u32 m = n > kInlineBuckets ? n : kInlineBuckets;
        KAVRO_ASSERT((m & (m - 1)) == 0 && m >= m_count);
        u32* oldBuckets = m_buckets;
        Entry* oldEntries = m_entries;
        u32 oldBucketCount = m_bucketCount;
        bool oldOnHeap = oldBuckets && oldBuckets != m_inlineBuckets;
        // A rebuild into the inline storage while it is in use reads from a copy of it.
        Entry saved[kInlineBuckets];
        u32 savedBuckets[kInlineBuckets];
        if (m == kInlineBuckets && !oldOnHeap && oldBuckets) {
            for (u32 i = 0; i < kInlineBuckets; ++i) {
                saved[i] = m_inlineEntries[i];
                savedBuckets[i] = m_inlineBuckets[i];
            }
            oldBuckets = savedBuckets;
            oldEntries = saved;
        }
        if (m == kInlineBuckets) {
            m_buckets = m_inlineBuckets;
            m_entries = m_inlineEntries;
        } else {
            auto* buckets = static_cast<u32*>(allocate(m * sizeof(u32), "kavroSet"));
            auto* entries = static_cast<Entry*>(allocate(m * sizeof(Entry), "kavroSet"));
            if (!buckets || !entries) {
                deallocate(buckets);
                deallocate(entries);
                return false;
            }
            m_buckets = buckets;
            m_entries = entries;
        }
        m_bucketCount = m;
        for (u32 i = 0; i < m; ++i)
            m_buckets[i] = kNone;
        u32 next = 0;
        for (u32 b = 0; b < oldBucketCount; ++b) {
            for (u32 e = oldBuckets[b]; e != kNone; e = oldEntries[e].next) {
                u32 nb = hashKey(keyBits(oldEntries[e].key), m);
                m_entries[next].key = oldEntries[e].key;
                m_entries[next].next = m_buckets[nb];
                m_buckets[nb] = next;
                ++next;
            }
        }
        chainFree(next);
        if (oldOnHeap)
            freeHeap(oldBuckets, oldEntries);
        return true;
    }

    // Frees heap storage and leaves the set with no buckets; the next insert rebuilds it
    // with eight inline buckets.
    void destroy() {
        freeHeap(m_buckets, m_entries);
        m_bucketCount = 0;
        m_buckets = nullptr;
        m_entries = nullptr;
        m_count = 0;
        m_freeHead = kNone;
    }

    // Visits every key: buckets from 0 upwards, each chain from its head.
    template <class F>
    void forEach(F&& visit) const {
        for (u32 b = 0; b < m_bucketCount; ++b)
            for (u32 e = m_buckets[b]; e != kNone; e = m_entries[e].next)
                visit(m_entries[e].key);
    }

    // The keys in iteration order in a new block (null when the set is empty).
    SetArray<K> toArray() const {
        SetArray<K> out{nullptr, 0};
        if (m_count == 0)
            return out;
        out.data = static_cast<K*>(allocate(m_count * sizeof(K), "kavroSet"));
        forEach([&](K key) { out.data[out.count++] = key; });
        return out;
    }

    u32 count() const { return m_count; }
    u32 bucketCount() const { return m_bucketCount; }

private:
    struct Entry {
        u32 next;
        K key;
    };

    void useInline() {
        m_bucketCount = kInlineBuckets;
        m_buckets = m_inlineBuckets;
        m_entries = m_inlineEntries;
        m_count = 0;
        for (u32 i = 0; i < kInlineBuckets; ++i)
            m_buckets[i] = kNone;
        chainFree(0);
    }

    // Chains the entries from first to the last in index order as the free list.
    void chainFree(u32 first) {
        for (u32 i = first; i < m_bucketCount; ++i)
            m_entries[i].next = i + 1 < m_bucketCount ? i + 1 : kNone;
        m_freeHead = first < m_bucketCount ? first : kNone;
    }

    // Frees a table's storage unless it is the inline one.
    void freeHeap(u32* buckets, Entry* entries) {
        if (buckets != m_inlineBuckets)
            deallocate(buckets);
        if (entries != m_inlineEntries)
            deallocate(entries);
    }

    u32 m_bucketCount = 0;
    u32* m_buckets = nullptr;
    Entry* m_entries = nullptr;
    u32 m_freeHead = kNone;
    u32 m_count = 0;
    u32 m_inlineBuckets[kInlineBuckets];
    Entry m_inlineEntries[kInlineBuckets];
};

} // namespace Kavro
