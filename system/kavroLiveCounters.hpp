// Counts of the scene and camera objects alive: each class adds one when an object is built
// and takes it away when it is destroyed; the statistics read them, and Library::init and
// Library::exit reset them.
#pragma once

#include "kavroDefs.hpp"

#include <atomic>

namespace Kavro {

// Slots of g_liveCounters; slots 3, 4, 5 and 7 are not used.
enum LiveCounter : u32 {
    kLiveCells = 0,
    kLiveCameras = 1,
    kLiveCommanders = 2,
    kLiveObjects = 6,
    kLiveModels = 8,
};

inline constexpr u32 kLiveCounterCount = 9;

// Changed and read from any thread, whole words without a lock.
extern std::atomic<u32> g_liveCounters[kLiveCounterCount];

inline void addLiveObject(LiveCounter counter) { g_liveCounters[counter].fetch_add(1, std::memory_order_relaxed); }
inline void removeLiveObject(LiveCounter counter) { g_liveCounters[counter].fetch_sub(1, std::memory_order_relaxed); }
inline u32 liveCount(LiveCounter counter) { return g_liveCounters[counter].load(std::memory_order_relaxed); }

// The spatial databases' live node and instance counts over all cells, kept by the
// databases (which name them Database::s_liveNodeCount and s_liveInstanceCount) and read
// by the statistics. Any thread may read them.
extern std::atomic<i32> g_liveDatabaseNodes;
extern std::atomic<i32> g_liveDatabaseInstances;

// Sets every counter to 0; a step of Library::init.
void clearLiveCounters();
// Sets every counter that is not 0 to 0, reporting nothing about objects the host still
// holds; a step of Library::exit.
void checkLiveCounters();

} // namespace Kavro
