/*
 * Serves the library's counters by number, turning an index into a current value or a name. Time,
 * memory and live counts are worked out by readStatistic at the moment of the call; the other
 * values come from the slots of the shared g_statistics block, which hold the sums added since the
 * last reset. Statistics::reset clears that block and restarts its clock, while the live counts
 * carry on across it. Words are accessed atomically one by one, so two reads may fall on either
 * side of a reset.
 */
#include "kavroStatistics.hpp"

#include "kavroLiveCounters.hpp"
#include "kavroMemory.hpp"
#include "kavroSystem.hpp"

namespace Kavro {

namespace {

constexpr f32 kMillisecondsPerSecond = 1000.0f;

// Indexed by statistic number, so the order must match the Statistic enumerators. An entry missing
// at the end would still compile and leave a null name.
const char* const kStatisticNames[kStatisticCount] = {
    "STAT_FIRST",
    "STAT_MEMORYEXTERNALOPERATIONS",
    "STAT_MEMORYOPERATIONS",
    "STAT_TIME",
    "STAT_MEMORYUSED",
    "STAT_MEMORYCURRENTALLOCATIONS",
    "STAT_LIVECAMERAS",
    "STAT_LIVECELLS",
    "STAT_LIVEMODELS",
    "STAT_LIVEOBJECTS",
    "STAT_LIVENODES",
    "STAT_LIVEINSTANCES",
    "STAT_OBJECTMATRIXUPDATES",
    "STAT_DATABASENODESINSERTED",
    "STAT_DATABASEOBSREMOVED",
    "STAT_DATABASEINSTANCESREMOVED",
    "STAT_DATABASEINSTANCESINSERTED",
    "STAT_DATABASEINSTANCESMOVED",
    "STAT_DATABASENODESREMOVED",
    "STAT_DATABASEOBSINSERTED",
    "STAT_DATABASEOBSUPDATED",
    "STAT_DATABASENODESPLITS",
    "STAT_DATABASENODEDIRTYUPDATES",
    "STAT_DATABASENODENEWROOTS",
    "STAT_DATABASETRAVERSALS",
    "STAT_DATABASEOBSUPDATEPROCESSED",
    "STAT_DATABASEOBSVISIBLE",
    "STAT_OCCLUSIONQUERIESISSUED",
    "STAT_OCCLUSIONQUERIESHIDDEN",
    "STAT_OBSPRECOMPCULLED",
    "STAT_COMMANDERWAITTIME",
    "STAT_TIMER_RESETTRAVERSEDFLAGS",
    "STAT_TIMER_WT_WORK",
    "STAT_TIMER_FASTDATA_SET_GETUINT32",
    "STAT_TIMER_FASTDATA_SET_PUTDATA",
    "STAT_DMAACCESSTIME_GETUINT32",
    "STAT_DMAACCESSTIME_GETDATAALIGNED",
    "STAT_DMAACCESSTIME_GETDATAUNALIGNED",
    "STAT_DMAACCESSTIME_GETDATA",
    "STAT_DMAACCESSTIME_PUTDATAALIGNED",
    "STAT_DMAACCESSTIME_PUTDATAUNALIGNED",
    "STAT_DMAACCESSTIME_PUTDATA",
    "STAT_TIMER_DMA_WAIT_GET",
    "STAT_TIMER_DMA_WAIT_PUT",
    "STAT_DATASTREAMWRITERTIME",
    "STAT_DATASTREAMREADERTIME",
    "STAT_TIMER_DATASTREAMWRITER_WAIT",
    "STAT_TIMER_DATASTREAMREADER_WAIT",
    "STAT_TIMER_GET_OBJECT_DATA",
    "STAT_TRAVERSE_TIME",
    "STAT_TIMER_ALLOCATE_VERTEX_BUFFER",
    "STAT_TIMER_PROCESS_QUERY",
    "STAT_TIMER_WORKER_WAIT_FOR_QUERY",
    "STAT_TIMER_PROCESS_OBJECT",
    "STAT_TIMER_PROCESS_NODE",
    "STAT_TIMER_PROCESS_VISIBLE_NODE",
    "STAT_TIMER_PROCESS_NODE_GETINSTANCE",
    "STAT_TIMER_PROCESS_NODE_TRAVERSEOBJECT",
    "STAT_TIMER_PROCESS_NODE_SETNODEPROCESSED",
    "STAT_TIMER_PROCESS_NODE_TRAVERSE_CHILDREN",
    "STAT_TIMER_PROCESS_NODE_OBJECTS",
    "STAT_TIMER_PROCESS_NODE_MISC_GETS",
    "STAT_TIMER_PROCESS_NODE_GETINSTANCECOUNT",
    "STAT_TIMER_GETRESULTS",
    "STAT_TIMER_COMMANDER",
    "STAT_TIMER_COMMAND",
    "STAT_TIMER_ISSUE_PENDING_QUERIES",
    "STAT_TIMER_ISSUE_BUDGET_QUERIES",
    "STAT_TIMER_ISSUE_QUERY",
    "STAT_TIMER_PROXY_FLUSH",
    "STAT_TIMER_PROXY_SYNC",
    "STAT_TIMER_PROXY_INIT",
    "STAT_TIMER_SHADOW_AABB",
    "STAT_TIMER_PRECOMP_AABBQUERY",
    "STAT_TIMER_OCCLUSION_QUERY_ISSUE_ARRAY",
    "STAT_TIMER_MAX",
};

} // namespace

// Zero before any constructor runs, as constinit demands constant initialization;
// Statistics::reset leaves these counts alone.
constinit u64 g_statisticTimers[kStatisticCount] = {};

void Statistics::reset() {
    f32 previous = lastResetTime();
    store(m_frameMilliseconds, 0.0f);
    store(m_lastResetTime, 0.0f);
    for (f32& v : m_values)
        store(v, 0.0f);
    // Read after the clearing, so that work counts towards the interval ending here.
    f32 now = System::getTime();
    store(m_frameMilliseconds, (now - previous) * kMillisecondsPerSecond);
    store(m_lastResetTime, now);
}

f32 readStatistic(u32 statistic) {
    using Defs = QZ::LibraryDefs;
    // Statistics::value does not check its index, so 76 must stop here; 75 is the last slot.
    if (statistic >= kStatisticCount)
        return 0.0f;
    switch (statistic) {
    case Defs::STAT_TIME:
        return System::getTime() - g_statistics.lastResetTime();
    case Defs::STAT_MEMORYUSED:
        return f32(getMemoryUsed());
    case Defs::STAT_MEMORYCURRENTALLOCATIONS:
        // Subtracted before the conversion: f32 holds whole numbers exactly only up to 16777216,
        // so converting two large totals first could round a small difference away.
        return f32(g_allocCount.load(std::memory_order_relaxed) - g_freeCount.load(std::memory_order_relaxed));
    case Defs::STAT_LIVECAMERAS:
        return f32(liveCount(kLiveCameras));
    case Defs::STAT_LIVECELLS:
        return f32(liveCount(kLiveCells));
    case Defs::STAT_LIVEMODELS:
        return f32(liveCount(kLiveModels));
    case Defs::STAT_LIVEOBJECTS:
        return f32(liveCount(kLiveObjects));
    case Defs::STAT_LIVENODES:
        return f32(g_liveDatabaseNodes.load(std::memory_order_relaxed));
    case Defs::STAT_LIVEINSTANCES:
        return f32(g_liveDatabaseInstances.load(std::memory_order_relaxed));
    default:
        return g_statistics.value(statistic);
    }
}

const char* statisticName(u32 statistic) { return statistic < kStatisticCount ? kStatisticNames[statistic] : ""; }

} // namespace Kavro
