// The Library statics and text commands, in one table each, run before Library::init,
// while initialised and after Library::exit.
#include "kavroDataStreamTestAccess.hpp"
#include "kavroLibrary.hpp"
#include "kavroLibrarySettings.hpp"
#include "kavroStatistics.hpp"
#include "kavroWrapper.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <regex>
#include <string>

using namespace Kavro;
using QZ::Library;
using QZ::LibraryDefs;

namespace {

// Expected result of the row "depthoffsetconstant 1e60", whose number is too large for a 32-bit
// float.
constexpr f32 kInfinity = std::numeric_limits<f32>::infinity();

// Finish barriers answered so far; 0 while the library is not initialised.
u32 barrierWordsRead() {
    // The reader exists only between init and exit. The null test lets the tables run in all three
    // phases, where the difference of two calls is then 0 - 0.
    return g_returnStreamReader ? DataStreamTestAccess::consumeIndex(*g_returnStreamReader) : 0;
}

// The settings are process-wide and outlive init and exit, so the tests call this before and after
// changing them. Otherwise the first rows of the text table would not find the budget at its
// maximum.
void restoreDefaultSettings() {
    g_libraryFlags.store(0);
    g_depthOffsetConstant.store(kDefaultDepthOffsetConstant);
    g_maxBudgetQueries.store(kMaxBudgetQueries);
}

// Each row runs after the rows above it: budget and constant are the values after it,
// barriers the finish barriers it ran (when the library is initialised).
struct TextCase {
    // May be null, which is a row of its own.
    const char* text;
    i32 budget;
    f32 constant;
    u32 barriers;
};

constexpr f32 kDefault = kDefaultDepthOffsetConstant;

// Row order matters: a rejected text must leave the values of the row above. So "maxbudgetqueries
// 0" comes again after 1, to show that it keeps 1 and doesn't go back to 500. 4294967297 is 2^32 +
// 1 and would pass as 1 if it were cut to 32 bits, but 42 stays. The depth constant has no such
// range check: a missing number gives 0, "1,5" stops at the comma and gives 1, and -1e-60
// underflows to negative zero.
const TextCase kTextCases[] = {
    {"maxbudgetqueries 0", 500, kDefault, 0},
    {"maxbudgetqueries 501", 500, kDefault, 0},
    {"maxbudgetqueries", 500, kDefault, 0},
    {"maxbudgetqueries 1", 1, kDefault, 0},
    {"maxbudgetqueries 0", 1, kDefault, 0},
    {"maxbudgetqueries 500", 500, kDefault, 0},
    {"maxbudgetqueries7", 7, kDefault, 0},
    {"maxbudgetqueries \t +42 per frame", 42, kDefault, 0},
    {"maxbudgetqueries 99999999999", 42, kDefault, 0},
    {"maxbudgetqueries 4294967297", 42, kDefault, 0},
    {"maxbudgetqueries -99999999999", 42, kDefault, 0},
    {"maxbudgetqueries -3", 42, kDefault, 0},
    {"maxbudgetqueries x9", 42, kDefault, 0},
    {"MAXBUDGETQUERIES 9", 42, kDefault, 0},
    {" maxbudgetqueries 9", 42, kDefault, 0},
    {"depthoffsetconstant 2e-6", 42, 2e-6f, 0},
    {"Depthoffsetconstant 1", 42, 2e-6f, 0},
    {"depthoffsetconstant", 42, 0.0f, 0},
    {"depthoffsetconstant 3.5e-6 ", 42, 3.5e-6f, 0},
    {"depthoffsetconstantX", 42, 0.0f, 0},
    {"depthoffsetconstant2e-6", 42, 2e-6f, 0},
    {"depthoffsetconstant 1e60", 42, kInfinity, 0},
    {"depthoffsetconstant -1e-60", 42, -0.0f, 0},
    {"depthoffsetconstant\t0x1p-20", 42, 0x1p-20f, 0},
    {"depthoffsetconstant 1,5", 42, 1.0f, 0},
    {"finish_api_commands", 42, 1.0f, 1},
    {"FINISH_API_COMMANDS", 42, 1.0f, 0},
    {"finish_api_commands ", 42, 1.0f, 0},
    {"visibleobjectbenchmark", 42, 1.0f, 0},
    {"printmemory", 42, 1.0f, 0},
    {"begin_freeze", 42, 1.0f, 0},
    {"end_freeze", 42, 1.0f, 0},
    {"begincollection", 42, 1.0f, 0},
    {"endcollection", 42, 1.0f, 0},
    {"clearcollection", 42, 1.0f, 0},
    {"dumpstats", 42, 1.0f, 0},
    {"beginframe", 42, 1.0f, 0},
    {"endframe", 42, 1.0f, 0},
    {"", 42, 1.0f, 0},
    {nullptr, 42, 1.0f, 0},
    {"maxbudgetqueries 500 ", 500, 1.0f, 0},
};

void runTextTable() {
    restoreDefaultSettings();
    // Read once, because no text command starts or stops the library. It decides whether the
    // barriers column applies.
    const bool initialised = g_libraryInitialized.load() != 0;
    for (const TextCase& c : kTextCases) {
        // Building a std::string from a null pointer is undefined, so the null row gets its own
        // label.
        SCOPED_TRACE(c.text ? std::string("\"") + c.text + "\"" : std::string("null"));
        // The reader's count keeps growing from row to row, so each row is measured from its own
        // start.
        const u32 barriersBefore = barrierWordsRead();
        EXPECT_EQ(Library::textCommand(nullptr, c.text), 0);
        EXPECT_EQ(g_maxBudgetQueries.load(), c.budget);
        const f32 constant = g_depthOffsetConstant.load();
        // Compares bits, because == takes -0.0f and 0.0f as equal and would miss a lost sign in
        // the -1e-60 row.
        EXPECT_EQ(std::memcmp(&constant, &c.constant, sizeof constant), 0) << constant;
        EXPECT_EQ(barrierWordsRead() - barriersBefore, initialised ? c.barriers : 0u);
        // No text command may touch the flags, which were set to 0 before the first row.
        EXPECT_EQ(g_libraryFlags.load(), 0u);
    }
    restoreDefaultSettings();
}

void runFlagsTable() {
    // Two flag types other than FLAGS_DEBUG_DRAWING, one on each side of it. Setting and clearing
    // them must have no effect, and reading them gives 0.
    const auto other = static_cast<LibraryDefs::FlagType>(1);
    const auto negative = static_cast<LibraryDefs::FlagType>(-1);
    restoreDefaultSettings();
    Library::setFlags(LibraryDefs::FLAGS_DEBUG_DRAWING, 6);
    // Setting 6 (binary 110) and clearing 2 (010) leaves 4 (100), so clearing removes just the
    // given bits.
    Library::clearFlags(LibraryDefs::FLAGS_DEBUG_DRAWING, 2);
    EXPECT_EQ(Library::getFlags(LibraryDefs::FLAGS_DEBUG_DRAWING), 4u);
    Library::setFlags(other, 0xFFFFFFFFu);
    Library::setFlags(negative, 0xFFFFFFFFu);
    Library::clearFlags(other, 4);
    EXPECT_EQ(Library::getFlags(other), 0u);
    EXPECT_EQ(Library::getFlags(negative), 0u);
    // Still 4: the full masks sent to the two other types did not spill into the debug drawing
    // bits.
    EXPECT_EQ(Library::getFlags(LibraryDefs::FLAGS_DEBUG_DRAWING), 4u);
    Library::setFlags(LibraryDefs::FLAGS_DEBUG_DRAWING, 0x80000000u);
    // Setting adds to the bits already there: 4 | 0x80000000 = 0x80000004. The top bit also shows
    // that the whole 32-bit word is usable.
    EXPECT_EQ(g_libraryFlags.load(), 0x80000004u);
    Library::clearFlags(LibraryDefs::FLAGS_DEBUG_DRAWING, 0xFFFFFFFFu);
    EXPECT_EQ(Library::getFlags(LibraryDefs::FLAGS_DEBUG_DRAWING), 0u);
}

void runInfoAndStatisticsTable() {
    using Info = LibraryDefs::InfoString;
    EXPECT_STREQ(Library::getInfoString(LibraryDefs::INFO_VERSION), "Kavro 3.0.12");
    // The text is formatted once: every call returns the same buffer.
    const char* version = Library::getInfoString(LibraryDefs::INFO_VERSION);
    // EXPECT_EQ on two char pointers compares the addresses, not the text.
    EXPECT_EQ(Library::getInfoString(LibraryDefs::INFO_VERSION), version);
    const std::string notice = Library::getInfoString(LibraryDefs::INFO_NOTICE);
    EXPECT_FALSE(notice.empty());
    EXPECT_EQ(notice.find('\n'), std::string::npos);
    // The day may start with a space, as the __DATE__ macro pads one-digit days: "Jan  5" has two
    // spaces before the 5.
    const std::regex buildTime(R"(^[A-Z][a-z]{2} [ \d]\d \d{4} \d\d:\d\d:\d\d$)");
    EXPECT_TRUE(std::regex_match(Library::getInfoString(LibraryDefs::INFO_BUILD_TIME), buildTime))
        << Library::getInfoString(LibraryDefs::INFO_BUILD_TIME);
    // Values just past either end give an empty string and not null, since EXPECT_STREQ tells the
    // two apart.
    EXPECT_STREQ(Library::getInfoString(static_cast<Info>(3)), "");
    EXPECT_STREQ(Library::getInfoString(static_cast<Info>(-1)), "");

    using Stat = LibraryDefs::Statistic;
    EXPECT_STREQ(Library::getStatisticName(static_cast<Stat>(0)), "STAT_FIRST");
    EXPECT_STREQ(Library::getStatisticName(LibraryDefs::STAT_LIVEOBJECTS), "STAT_LIVEOBJECTS");
    // 75 is the last valid statistic, so 76 and -1 below are the nearest values outside the range.
    EXPECT_STREQ(Library::getStatisticName(static_cast<Stat>(75)), "STAT_TIMER_MAX");
    EXPECT_STREQ(Library::getStatisticName(static_cast<Stat>(76)), "");
    EXPECT_STREQ(Library::getStatisticName(static_cast<Stat>(-1)), "");

    // Clears what earlier tests or phases have counted, so that the 3 added next is the whole
    // value.
    Library::resetStatistics();
    g_statistics.add(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED, 3.0f);
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED), 3.0f);
    Library::resetStatistics();
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED), 0.0f);
    EXPECT_EQ(Library::getStatistic(static_cast<Stat>(76)), 0.0f);
    EXPECT_EQ(Library::getStatistic(static_cast<Stat>(-1)), 0.0f);
    EXPECT_EQ(Library::getEventCount(), 0);
}

void runAllTables() {
    {
        // The trace names the table in a failure message. Its block ends the trace before the next
        // table starts.
        SCOPED_TRACE("text commands");
        runTextTable();
    }
    {
        SCOPED_TRACE("flags");
        runFlagsTable();
    }
    {
        SCOPED_TRACE("information and statistics");
        runInfoAndStatisticsTable();
    }
}

TEST(LibraryStatics, TablesBeforeDuringAndAfterInit) {
    // The first phase needs a library that is not running, so a test that ran earlier in this
    // process must have called exit.
    ASSERT_EQ(g_libraryInitialized.load(), 0);
    {
        SCOPED_TRACE("before init");
        runAllTables();
    }
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    {
        SCOPED_TRACE("initialised");
        runAllTables();
    }
    Library::exit();
    {
        SCOPED_TRACE("after exit");
        runAllTables();
    }
}

TEST(LibraryStatics, SettingsOutliveInitAndExit) {
    restoreDefaultSettings();
    Library::textCommand(nullptr, "maxbudgetqueries 7");
    Library::textCommand(nullptr, "depthoffsetconstant 2e-6");
    Library::setFlags(LibraryDefs::FLAGS_DEBUG_DRAWING, 0x14);
    // Step 0 starts the library and step 1 stops it. The same three values are checked after each,
    // so neither call may reset a setting.
    for (int step = 0; step < 2; ++step) {
        if (step == 0)
            Library::init(LibraryDefs::COLUMN_MAJOR, nullptr);
        else
            Library::exit();
        EXPECT_EQ(g_maxBudgetQueries.load(), 7);
        EXPECT_EQ(g_depthOffsetConstant.load(), 2e-6f);
        EXPECT_EQ(Library::getFlags(LibraryDefs::FLAGS_DEBUG_DRAWING), 0x14u);
    }
    restoreDefaultSettings();
}

} // namespace
