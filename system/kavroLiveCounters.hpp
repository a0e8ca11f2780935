// Counts of live scene objects behind the "STAT_LIVE..." statistics: each class adds 1
// when one of its objects is constructed and takes 1 away when it is destroyed.
#pragma once

#include "kavroDefs.hpp"

#include <atomic>

namespace Kavro {

// Which counter of g_liveCounters each kind of object keeps; the others are unused.
enum LiveCounter : u32 {
    kLiveCells = 0,
    kLiveCameras = 1,
    kLiveCommanders = 2,
    kLiveObjects = 6,
    kLiveModels = 8,
};

inline constexpr u32 kLiveCounterCount = 9;

// Changed on the thread that builds or destroys the object, read by the statistics
// calls on any host thread: relaxed atomic words.
extern std::atomic<u32> g_liveCounters[kLiveCounterCount];

inline void countLive(LiveCounter counter) { g_liveCounters[counter].fetch_add(1, std::memory_order_relaxed); }
inline void countDead(LiveCounter counter) { g_liveCounters[counter].fetch_sub(1, std::memory_order_relaxed); }
inline u32 liveCount(LiveCounter counter) { return g_liveCounters[counter].load(std::memory_order_relaxed); }

// Step of Library::init: every counter to 0.
void clearLiveCounters();
// Step of Library::exit: every counter that is not 0 back to 0; objects the host still
// holds are not reported.
void checkLiveCounters();

} // namespace Kavro
