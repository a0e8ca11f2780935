// The values behind Library::getStatistic, getStatisticName and resetStatistics. Each
// value is one 32-bit word, added to by the thread that runs Camera::processVisibility
// and read whole by any host thread, without a lock (relaxed atomic accesses).
#pragma once

#include "kavroLibraryDefs.hpp"

#include <atomic>

namespace Kavro {

using Statistic = QZ::LibraryDefs::Statistic;

inline constexpr u32 kStatisticCount = 76;

// Frame time, last reset time and one value per Statistic, zero at load.
class Statistics {
public:
    // Zeroes the block; the frame time becomes the time since the previous reset.
    void reset();

    void add(u32 statistic, f32 amount) {
        std::atomic_ref<f32>(m_values[statistic]).fetch_add(amount, std::memory_order_relaxed);
    }
    f32 value(u32 statistic) const { return load(m_values[statistic]); }
    // Milliseconds between the last two resets.
    f32 frameMilliseconds() const { return load(m_frameMilliseconds); }
    // System::getTime seconds at the last reset.
    f32 lastResetTime() const { return load(m_lastResetTime); }

private:
    static f32 load(const f32& word) {
        return std::atomic_ref<f32>(const_cast<f32&>(word)).load(std::memory_order_relaxed);
    }
    static void store(f32& word, f32 v) { std::atomic_ref<f32>(word).store(v, std::memory_order_relaxed); }

    f32 m_frameMilliseconds = 0.0f;
    f32 m_lastResetTime = 0.0f;
    f32 m_values[kStatisticCount] = {};
};

// Two header words and the values, as the block is laid out.
static_assert(sizeof(Statistics) == (2 + kStatisticCount) * sizeof(u32));

extern Statistics g_statistics;
// Processor cycle counts of the timer statistics, sent in seconds with each frame's
// statistics record (traversal thread only).
extern u64 g_statisticTimers[kStatisticCount];

// The statistic's current value; an index above the last statistic reads 0. Memory use
// and allocation counts are read when asked for.
f32 readStatistic(u32 statistic);

// The statistic's name, "STAT_FIRST" to "STAT_TIMER_MAX"; the empty string for an index
// above the last statistic.
const char* statisticName(u32 statistic);

} // namespace Kavro
