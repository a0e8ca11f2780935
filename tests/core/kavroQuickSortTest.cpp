/*
 * Checks quickSort, which orders key/value pairs by key, against the standard library. makePairs
 * builds inputs in five shapes; the first test compares each size and shape with a copy sorted by
 * std::stable_sort, and the second sorts only the middle of an array and looks at what lies around
 * it. The random generators have fixed seeds, so each test draws the same numbers on every run.
 */
#include "kavroQuickSort.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

using namespace Kavro;

namespace {

enum class Pattern { Sorted, Reversed, Equal, Random, FewKeys };

std::vector<SortPair> makePairs(Pattern pattern, i32 n, std::mt19937& rng) {
    std::vector<SortPair> pairs(static_cast<size_t>(n));
    for (i32 i = 0; i < n; ++i) {
        f32 key = 0.0f;
        switch (pattern) {
        case Pattern::Sorted: key = f32(i) * 0.5f; break;
        case Pattern::Reversed: key = f32(n - i) * 0.5f; break;
        case Pattern::Equal: key = 3.0f; break;
        case Pattern::Random: key = std::uniform_real_distribution<f32>(-100.0f, 100.0f)(rng); break;
        // Only four keys occur, -1.5, -0.5, 0.5 and 1.5, so long inputs are full of ties.
        case Pattern::FewKeys: key = f32(rng() % 4) - 1.5f; break;
        }
        // The value records the starting position, so after sorting it still tells pairs with
        // equal keys apart.
        pairs[size_t(i)] = {key, u32(i)};
    }
    return pairs;
}

bool byKeyThenValue(const SortPair& a, const SortPair& b) {
    return a.key < b.key || (a.key == b.key && a.value < b.value);
}

} // namespace

TEST(QuickSort, SortsEverySizeAroundTheInsertionThresholdAndEveryPattern) {
    std::mt19937 rng(7);
    const i32 sizes[] = {0, 1, 2, 3, 14, 15, 16, 17, 18, 31, 100, 1000};
    const Pattern patterns[] = {Pattern::Sorted, Pattern::Reversed, Pattern::Equal, Pattern::Random, Pattern::FewKeys};
    for (i32 n : sizes) {
        for (Pattern pattern : patterns) {
            std::vector<SortPair> pairs = makePairs(pattern, n, rng);
            std::vector<SortPair> expected = pairs;
            std::stable_sort(expected.begin(), expected.end(),
                             [](const SortPair& a, const SortPair& b) { return a.key < b.key; });
            quickSort(pairs.data(), 0, n);
            std::string what = "n=" + std::to_string(n) + " pattern=" + std::to_string(int(pattern));
            for (i32 i = 0; i < n; ++i)
                ASSERT_EQ(pairs[size_t(i)].key, expected[size_t(i)].key) << what << " at " << i;
            if (n <= kInsertionSortMax) {
                // Insertion sort alone: equal keys keep their order.
                for (i32 i = 0; i < n; ++i)
                    ASSERT_EQ(pairs[size_t(i)].value, expected[size_t(i)].value) << what << " at " << i;
            } else {
                // Above kInsertionSortMax equal keys may change places, so both sides are brought
                // into one order by key, then value; a lost or doubled pair still shows as a
                // mismatch.
                std::sort(pairs.begin(), pairs.end(), byKeyThenValue);
                std::sort(expected.begin(), expected.end(), byKeyThenValue);
                for (i32 i = 0; i < n; ++i)
                    ASSERT_EQ(pairs[size_t(i)].value, expected[size_t(i)].value) << what << " lost a pair";
            }
        }
    }
}

TEST(QuickSort, SortsOnlyTheGivenRange) {
    std::mt19937 rng(3);
    std::vector<SortPair> pairs = makePairs(Pattern::Random, 300, rng);
    std::vector<SortPair> original = pairs;
    quickSort(pairs.data(), 50, 250);
    for (i32 i = 51; i < 250; ++i)
        EXPECT_LE(pairs[size_t(i - 1)].key, pairs[size_t(i)].key);
    // The end index is exclusive: 49 and 250 are the neighbours just outside the range, 0 and 299
    // the ends of the array.
    for (i32 i : {0, 49, 250, 299})
        EXPECT_EQ(pairs[size_t(i)].value, original[size_t(i)].value);
}
