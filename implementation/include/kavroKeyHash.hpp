// Bucket hash, folding of pointer keys into 32 bits, and the index-linked chains of
// entries {next, key, ...} that Set and Hash keep per bucket.
#pragma once

#include "kavroDefs.hpp"

#include <cstdint>
#include <type_traits>

namespace Kavro {

// Index of the bucket of a 32-bit key in a table of bucketCount (a power of two) buckets.
constexpr u32 hashKey(u32 k, u32 bucketCount) {
    return (k + (k >> 5) + (k >> 10) + (k >> 20)) & (bucketCount - 1);
}

// The 32 bits a key is hashed by: the key itself, or for a pointer its address with the
// high word folded onto the low one where pointers are wider than 32 bits.
template <class K>
inline u32 keyBits(K key) {
    if constexpr (std::is_pointer_v<K>) {
        uintptr_t v = reinterpret_cast<uintptr_t>(key);
        if constexpr (sizeof(uintptr_t) > sizeof(u32))
            return u32(v) ^ u32(u64(v) >> 32);
        else
            return u32(v);
    } else {
        static_assert(std::is_same_v<K, u32>, "keys are u32 or pointers");
        return key;
    }
}

// Ends a chain and the free list.
inline constexpr u32 kNoEntry = 0xFFFFFFFFu;

// Index of the first entry with the key along the chain starting at head, or kNoEntry.
template <class E, class K>
u32 findInChain(u32 head, const E* entries, K key) {
    u32 e = head;
    while (e != kNoEntry && entries[e].key != key)
        e = entries[e].next;
    return e;
}

// Unlinks the first entry with the key from the chain whose head is *head and pushes it
// on the free list; false when the key is absent.
template <class E, class K>
bool unlinkFromChain(u32* head, E* entries, K key, u32& freeHead) {
    u32* link = head;
    while (*link != kNoEntry && entries[*link].key != key)
        link = &entries[*link].next;
    if (*link == kNoEntry)
        return false;
    u32 e = *link;
    *link = entries[e].next;
    entries[e].next = freeHead;
    freeHead = e;
    return true;
}

} // namespace Kavro
