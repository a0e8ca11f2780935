/*
 * Tests the table of statistics: the name and number of each entry, reads by index, accumulation
 * through add, clearing through reset, and the entries worked out at the moment of reading. The
 * tests share the global g_statistics, so those that need a known start call reset first, and what
 * one test adds stays until the next reset. readStatistic is the outward read, which takes
 * out-of-range indices too, while g_statistics.value gives the stored number.
 */
#include "kavroMemory.hpp"
#include "kavroStatistics.hpp"
#include "kavroSystem.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

using namespace Kavro;
using Defs = QZ::LibraryDefs;

TEST(Statistics, NameTableIsExact) {
    struct Entry {
        int value;
        const char* name;
    };
// Writes each enumerator once and uses it both as number and as text, so the expected name cannot
// drift from the enumerator; #e leaves out the Defs:: prefix.
#define KAVRO_STAT(e) {Defs::e, #e}
    const Entry entries[] = {
        KAVRO_STAT(STAT_FIRST),
        KAVRO_STAT(STAT_MEMORYEXTERNALOPERATIONS),
        KAVRO_STAT(STAT_MEMORYOPERATIONS),
        KAVRO_STAT(STAT_TIME),
        KAVRO_STAT(STAT_MEMORYUSED),
        KAVRO_STAT(STAT_MEMORYCURRENTALLOCATIONS),
        KAVRO_STAT(STAT_LIVECAMERAS),
        KAVRO_STAT(STAT_LIVECELLS),
        KAVRO_STAT(STAT_LIVEMODELS),
        KAVRO_STAT(STAT_LIVEOBJECTS),
        KAVRO_STAT(STAT_LIVENODES),
        KAVRO_STAT(STAT_LIVEINSTANCES),
        KAVRO_STAT(STAT_OBJECTMATRIXUPDATES),
        KAVRO_STAT(STAT_DATABASENODESINSERTED),
        KAVRO_STAT(STAT_DATABASEOBSREMOVED),
        KAVRO_STAT(STAT_DATABASEINSTANCESREMOVED),
        KAVRO_STAT(STAT_DATABASEINSTANCESINSERTED),
        KAVRO_STAT(STAT_DATABASEINSTANCESMOVED),
        KAVRO_STAT(STAT_DATABASENODESREMOVED),
        KAVRO_STAT(STAT_DATABASEOBSINSERTED),
        KAVRO_STAT(STAT_DATABASEOBSUPDATED),
        KAVRO_STAT(STAT_DATABASENODESPLITS),
        KAVRO_STAT(STAT_DATABASENODEDIRTYUPDATES),
        KAVRO_STAT(STAT_DATABASENODENEWROOTS),
        KAVRO_STAT(STAT_DATABASETRAVERSALS),
        KAVRO_STAT(STAT_DATABASEOBSUPDATEPROCESSED),
        KAVRO_STAT(STAT_DATABASEOBSVISIBLE),
        KAVRO_STAT(STAT_OCCLUSIONQUERIESISSUED),
        KAVRO_STAT(STAT_OCCLUSIONQUERIESHIDDEN),
        KAVRO_STAT(STAT_OBSPRECOMPCULLED),
        KAVRO_STAT(STAT_COMMANDERWAITTIME),
        KAVRO_STAT(STAT_TIMER_RESETTRAVERSEDFLAGS),
        KAVRO_STAT(STAT_TIMER_WT_WORK),
        KAVRO_STAT(STAT_TIMER_FASTDATA_SET_GETUINT32),
        KAVRO_STAT(STAT_TIMER_FASTDATA_SET_PUTDATA),
        KAVRO_STAT(STAT_DMAACCESSTIME_GETUINT32),
        KAVRO_STAT(STAT_DMAACCESSTIME_GETDATAALIGNED),
        KAVRO_STAT(STAT_DMAACCESSTIME_GETDATAUNALIGNED),
        KAVRO_STAT(STAT_DMAACCESSTIME_GETDATA),
        KAVRO_STAT(STAT_DMAACCESSTIME_PUTDATAALIGNED),
        KAVRO_STAT(STAT_DMAACCESSTIME_PUTDATAUNALIGNED),
        KAVRO_STAT(STAT_DMAACCESSTIME_PUTDATA),
        KAVRO_STAT(STAT_TIMER_DMA_WAIT_GET),
        KAVRO_STAT(STAT_TIMER_DMA_WAIT_PUT),
        KAVRO_STAT(STAT_DATASTREAMWRITERTIME),
        KAVRO_STAT(STAT_DATASTREAMREADERTIME),
        KAVRO_STAT(STAT_TIMER_DATASTREAMWRITER_WAIT),
        KAVRO_STAT(STAT_TIMER_DATASTREAMREADER_WAIT),
        KAVRO_STAT(STAT_TIMER_GET_OBJECT_DATA),
        KAVRO_STAT(STAT_TRAVERSE_TIME),
        KAVRO_STAT(STAT_TIMER_ALLOCATE_VERTEX_BUFFER),
        KAVRO_STAT(STAT_TIMER_PROCESS_QUERY),
        KAVRO_STAT(STAT_TIMER_WORKER_WAIT_FOR_QUERY),
        KAVRO_STAT(STAT_TIMER_PROCESS_OBJECT),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE),
        KAVRO_STAT(STAT_TIMER_PROCESS_VISIBLE_NODE),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE_GETINSTANCE),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE_TRAVERSEOBJECT),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE_SETNODEPROCESSED),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE_TRAVERSE_CHILDREN),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE_OBJECTS),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE_MISC_GETS),
        KAVRO_STAT(STAT_TIMER_PROCESS_NODE_GETINSTANCECOUNT),
        KAVRO_STAT(STAT_TIMER_GETRESULTS),
        KAVRO_STAT(STAT_TIMER_COMMANDER),
        KAVRO_STAT(STAT_TIMER_COMMAND),
        KAVRO_STAT(STAT_TIMER_ISSUE_PENDING_QUERIES),
        KAVRO_STAT(STAT_TIMER_ISSUE_BUDGET_QUERIES),
        KAVRO_STAT(STAT_TIMER_ISSUE_QUERY),
        KAVRO_STAT(STAT_TIMER_PROXY_FLUSH),
        KAVRO_STAT(STAT_TIMER_PROXY_SYNC),
        KAVRO_STAT(STAT_TIMER_PROXY_INIT),
        KAVRO_STAT(STAT_TIMER_SHADOW_AABB),
        KAVRO_STAT(STAT_TIMER_PRECOMP_AABBQUERY),
        KAVRO_STAT(STAT_TIMER_OCCLUSION_QUERY_ISSUE_ARRAY),
        KAVRO_STAT(STAT_TIMER_MAX),
    };
#undef KAVRO_STAT
    // Must stop the test on a mismatch: the loop below indexes entries up to kStatisticCount and
    // would run past the end of a shorter array.
    ASSERT_EQ(std::size(entries), kStatisticCount);
    for (u32 i = 0; i < kStatisticCount; ++i) {
        EXPECT_EQ(entries[i].value, int(i));
        EXPECT_STREQ(statisticName(i), entries[i].name);
    }
    // One past the last index and the largest u32 both give an empty string, not a null pointer.
    EXPECT_STREQ(statisticName(kStatisticCount), "");
    EXPECT_STREQ(statisticName(u32(-1)), "");
}

TEST(Statistics, ReadOutOfRangeGivesZero) {
    // STAT_TIMER_MAX is itself a readable slot, the last one at index 75, so 76 is the first index
    // out of range. Reading exactly 2.5 needs the slot to be zero beforehand, because add
    // accumulates.
    g_statistics.add(Defs::STAT_TIMER_MAX, 2.5f);
    EXPECT_EQ(readStatistic(Defs::STAT_TIMER_MAX), 2.5f);
    EXPECT_EQ(readStatistic(76), 0.0f);
    // A negative enum value, as the host may pass it, reads as a huge unsigned index.
    EXPECT_EQ(readStatistic(u32(Defs::Statistic(-1))), 0.0f);
    EXPECT_EQ(readStatistic(0x80000000u), 0.0f);
    // Leaves the shared slots at zero for whichever test runs next.
    g_statistics.reset();
    EXPECT_EQ(readStatistic(Defs::STAT_TIMER_MAX), 0.0f);
}

TEST(Statistics, AddedValuesAreReadAndClearedByReset) {
    g_statistics.reset();
    // The amounts and their sum are exact in binary floating point, so plain equality holds: 3 + 4
    // reads back as 7.
    g_statistics.add(Defs::STAT_DATABASEOBSVISIBLE, 3.0f);
    g_statistics.add(Defs::STAT_DATABASEOBSVISIBLE, 4.0f);
    g_statistics.add(Defs::STAT_COMMANDERWAITTIME, 0.25f);
    EXPECT_EQ(readStatistic(Defs::STAT_DATABASEOBSVISIBLE), 7.0f);
    EXPECT_EQ(readStatistic(Defs::STAT_COMMANDERWAITTIME), 0.25f);
    g_statistics.reset();
    // Looks at the stored values instead of readStatistic, since that computes the time and memory
    // entries when asked and need not return zero for them.
    for (u32 i = 0; i < kStatisticCount; ++i)
        EXPECT_EQ(g_statistics.value(i), 0.0f) << i;
}

TEST(Statistics, ResetMeasuresTheFrameTime) {
    g_statistics.reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // The frame time runs from one reset to the next, so the first call starts the span and this
    // one closes it. The sleep lasts at least 20 ms; the lower bound allows 1 ms for rounding, and
    // the wide upper bound allows for a busy machine.
    g_statistics.reset();
    EXPECT_GE(g_statistics.frameMilliseconds(), 19.0f);
    EXPECT_LT(g_statistics.frameMilliseconds(), 2000.0f);
    f32 sinceReset = readStatistic(Defs::STAT_TIME);
    EXPECT_GE(sinceReset, 0.0f);
    EXPECT_LT(sinceReset, 2.0f);
}

TEST(Statistics, MemoryStatisticsAreReadWhenAsked) {
    f32 before = readStatistic(Defs::STAT_MEMORYCURRENTALLOCATIONS);
    void* block = allocate(100, "statistics test");
    ASSERT_NE(block, nullptr);
    // No add or reset comes between, so the new count can only come from asking the allocator.
    // Other live blocks do not matter, as only the change from before is checked.
    EXPECT_EQ(readStatistic(Defs::STAT_MEMORYCURRENTALLOCATIONS), before + 1.0f);
    // Both sides go through the same conversion to f32, so they match even if a large byte count
    // is rounded.
    EXPECT_EQ(readStatistic(Defs::STAT_MEMORYUSED), f32(getMemoryUsed()));
    EXPECT_GT(readStatistic(Defs::STAT_MEMORYUSED), 0.0f);
    deallocate(block);
    EXPECT_EQ(readStatistic(Defs::STAT_MEMORYCURRENTALLOCATIONS), before);
}

// Nothing is live in a process that has built no scene.
TEST(Statistics, LiveCountsReadZeroWithoutAScene) {
    // Walks the enum by number and so relies on the live counts being consecutive, indices 6 to
    // 11, an order that the name table test pins down.
    for (u32 s = Defs::STAT_LIVECAMERAS; s <= Defs::STAT_LIVEINSTANCES; ++s)
        EXPECT_EQ(readStatistic(s), 0.0f) << s;
}
