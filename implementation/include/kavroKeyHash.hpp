// Bucket hash shared by Set and Hash, and the folding of pointer keys into 32 bits.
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
            return u32(v) ^ u32(v >> 32);
        else
            return u32(v);
    } else {
        static_assert(std::is_same_v<K, u32>, "keys are u32 or pointers");
        return key;
    }
}

} // namespace Kavro
