/*
 * Defines the settings as constant-initialised atomics, so they hold their defaults before any
 * dynamic initialiser runs.
 */
#include "kavroLibrarySettings.hpp"

namespace Kavro {

constinit std::atomic<u32> g_libraryFlags{0};
constinit std::atomic<f32> g_depthOffsetConstant{kDefaultDepthOffsetConstant};
constinit std::atomic<i32> g_maxBudgetQueries{kMaxBudgetQueries};

void setMaxBudgetQueries(i32 count) {
    // A count of 0 or 501 leaves the previous budget in place.
    if (count >= kMinBudgetQueries && count <= kMaxBudgetQueries)
        g_maxBudgetQueries.store(count, std::memory_order_relaxed);
}

} // namespace Kavro
