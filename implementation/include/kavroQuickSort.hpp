// In-place sort of (float key, 32-bit value) pairs by ascending key; not stable. The
// database's split search sorts its box events with it.
#pragma once

#include "kavroDefs.hpp"

#include <utility>

namespace Kavro {

struct SortPair {
    f32 key;
    u32 value;
};

// Ranges of up to this many pairs are left to insertion sort.
inline constexpr i32 kInsertionSortMax = 15;

namespace QuickSortDetail {

// Index of the median of the keys at first, middle and last - 2.
inline i32 choosePivot(const SortPair* pairs, i32 first, i32 last) {
    i32 lo = first;
    i32 hi = last - 2;
    if (pairs[hi].key < pairs[lo].key)
        std::swap(lo, hi);
    i32 pivot = (first + last) / 2;
    if (pairs[pivot].key < pairs[lo].key)
        pivot = lo;
    if (pairs[hi].key < pairs[pivot].key)
        pivot = hi;
    return pivot;
}

// Partitions around the chosen pivot and returns where the pivot ends: keys before it
// are <= its key and keys after it are >= it.
inline i32 partition(SortPair* pairs, i32 first, i32 last) {
    std::swap(pairs[choosePivot(pairs, first, last)], pairs[last - 1]);
    f32 p = pairs[last - 1].key;
    i32 i = first - 1;
    i32 j = last - 1;
    for (;;) {
        do
            ++i;
        while (pairs[i].key < p);
        do
            --j;
        while (pairs[j].key > p);
        if (i >= j)
            break;
        std::swap(pairs[i], pairs[j]);
    }
    std::swap(pairs[i], pairs[last - 1]);
    return i;
}

inline void insertionSort(SortPair* pairs, i32 first, i32 last) {
    for (i32 k = first + 1; k < last; ++k) {
        if (!(pairs[k].key < pairs[k - 1].key))
            continue;
        SortPair moving = pairs[k];
        i32 to = k;
        while (to > first && moving.key < pairs[to - 1].key) {
            pairs[to] = pairs[to - 1];
            --to;
        }
        pairs[to] = moving;
    }
}

} // namespace QuickSortDetail

// Sorts pairs[first] to pairs[last - 1]: median-of-three quicksort with Hoare
// partitioning; ranges of up to kInsertionSortMax pairs finish with a stable insertion sort.
inline void quickSort(SortPair* pairs, i32 first, i32 last) {
    using namespace QuickSortDetail;
    while (last - first > kInsertionSortMax) {
        i32 i = partition(pairs, first, last);
        // The two sides are sorted independently, so recursing into the smaller one and
        // looping on the larger gives the same result with a stack depth of O(log n).
        if (i - first < last - i - 1) {
            if (i - first > 1)
                quickSort(pairs, first, i);
            if (last - i - 1 <= 1)
                return;
            first = i + 1;
        } else {
            if (last - i - 1 > 1)
                quickSort(pairs, i + 1, last);
            if (i - first <= 1)
                return;
            last = i;
        }
    }
    insertionSort(pairs, first, last);
}

} // namespace Kavro
