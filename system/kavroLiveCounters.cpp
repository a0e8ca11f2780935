/*
 * Defines the two database counts and zeroes the slots of g_liveCounters; both functions leave the
 * database counts as they are.
 */
#include "kavroLiveCounters.hpp"

namespace Kavro {

constinit std::atomic<i32> g_liveDatabaseNodes{0};
constinit std::atomic<i32> g_liveDatabaseInstances{0};

void clearLiveCounters() {
    for (std::atomic<u32>& counter : g_liveCounters)
        counter.store(0, std::memory_order_relaxed);
}

void checkLiveCounters() {
    for (std::atomic<u32>& counter : g_liveCounters)
        if (counter.load(std::memory_order_relaxed) != 0)
            counter.store(0, std::memory_order_relaxed);
}

} // namespace Kavro
