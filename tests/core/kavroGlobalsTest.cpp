// The library's globals from load to unload: a process that loads and unloads it without a
// call touches no memory, the shared library opens and closes clean with and without
// init/exit cycles through it, no global keeps a block past Library::exit, and the
// live-object counters across init/exit cycles.
#include "kavroCountingServices.hpp"
#include "kavroFrameTimeStamp.hpp"
#include "kavroLibrary.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroMemory.hpp"
#include "kavroNameHash.hpp"
#include "kavroStatistics.hpp"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <cstdlib>

using namespace Kavro;
using QZ::Library;
using QZ::LibraryDefs;

namespace {

constexpr int kUnloadTouchedMemory = 3;

// Built before the library's globals and so destroyed after them: it sees what their
// destruction did.
struct UnloadWatch {
    bool armed = false;
    ~UnloadWatch() {
        if (armed && (g_allocCount.load() != 0 || g_freeCount.load() != 0 || getMemoryUsed() != 0))
            _exit(kUnloadTouchedMemory);
    }
};
__attribute__((init_priority(101))) UnloadWatch s_unloadWatch;

// Exported entry points looked up by their symbol names.
constexpr const char* kInitSymbol = "_ZN5Kavro2QZ7Library4initENS0_11LibraryDefs12MatrixFormatEPNS2_14SystemServicesE";
constexpr const char* kExitSymbol = "_ZN5Kavro2QZ7Library4exitEv";
using InitFunction = void (*)(LibraryDefs::MatrixFormat, LibraryDefs::SystemServices*);
using ExitFunction = void (*)();

bool sharedLibraryLoaded() {
    void* handle = dlopen(KAVRO_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

void expectLiveCounters(u32 value) {
    for (u32 i = 0; i < kLiveCounterCount; ++i)
        EXPECT_EQ(g_liveCounters[i].load(), value) << "counter " << i;
}

} // namespace

TEST(GlobalsDeathTest, LoadingAndUnloadingWithoutACallTouchNoMemory) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The child is a fresh run of this program: only the load-time initialisers have run.
    EXPECT_EXIT(
        {
            bool untouched = g_allocCount.load() == 0 && g_freeCount.load() == 0 && getMemoryUsed() == 0 &&
                             g_systemServices == &g_defaultSystemServices && g_frameTimeStamp.value() == 1;
            s_unloadWatch.armed = true;
            std::exit(untouched ? 0 : 1);
        },
        testing::ExitedWithCode(0), "");
}

TEST(Globals, SharedLibraryOpensAndClosesWithoutACall) {
    ASSERT_FALSE(sharedLibraryLoaded());
    void* library = dlopen(KAVRO_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    EXPECT_EQ(dlclose(library), 0);
    // Really unloaded, so its globals' exit steps have run.
    EXPECT_FALSE(sharedLibraryLoaded());
}

TEST(Globals, SharedLibraryClosesCleanAfterInitAndExitCycles) {
    CountingServices host;
    void* library = dlopen(KAVRO_SHARED_LIBRARY_PATH, RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(library, nullptr) << dlerror();
    auto init = reinterpret_cast<InitFunction>(dlsym(library, kInitSymbol));
    auto exit = reinterpret_cast<ExitFunction>(dlsym(library, kExitSymbol));
    ASSERT_NE(init, nullptr);
    ASSERT_NE(exit, nullptr);
    LibraryDefs::SystemServices* const cycles[] = {&host, nullptr, &host};
    for (LibraryDefs::SystemServices* services : cycles) {
        init(LibraryDefs::ROW_MAJOR, services);
        exit();
        EXPECT_EQ(host.outstanding(), 0);
    }
    EXPECT_GT(host.allocations.load(), 0);
    const int hostCalls = host.allocations.load() + host.releases.load();
    EXPECT_EQ(dlclose(library), 0);
    EXPECT_FALSE(sharedLibraryLoaded());
    EXPECT_EQ(host.allocations.load() + host.releases.load(), hostCalls);
}

TEST(Globals, NoGlobalKeepsABlockPastExit) {
    CountingServices host;
    Library::init(LibraryDefs::ROW_MAJOR, &host);
    g_nameHash.set(1, "kept past exit");
    ASSERT_TRUE(g_nameHash.hasTable());
    Library::exit();
    // Freed while the heap still had its chunks, so unload has nothing to free.
    EXPECT_FALSE(g_nameHash.hasTable());
    EXPECT_EQ(g_nameHash.count(), 0u);
    EXPECT_EQ(host.outstanding(), 0);
}

TEST(Globals, InitAndExitCyclesLeaveTheLiveCountersAtZero) {
    using Defs = LibraryDefs;
    struct Row {
        LiveCounter counter;
        u32 statistic;
    };
    const Row rows[] = {
        {kLiveCells, Defs::STAT_LIVECELLS},
        {kLiveCameras, Defs::STAT_LIVECAMERAS},
        {kLiveObjects, Defs::STAT_LIVEOBJECTS},
        {kLiveModels, Defs::STAT_LIVEMODELS},
        {kLiveCommanders, kStatisticCount},
    };
    for (u32 cycle = 1; cycle <= 3; ++cycle) {
        SCOPED_TRACE(testing::Message() << "cycle " << cycle);
        // Counts left from before init, in used and unused slots alike, are cleared.
        for (u32 i = 0; i < kLiveCounterCount; ++i)
            g_liveCounters[i].store(100 + i);
        Library::init(Defs::ROW_MAJOR, nullptr);
        expectLiveCounters(0);

        // Objects built, one of each kind destroyed again, the rest still held at exit.
        for (const Row& r : rows) {
            for (u32 k = 0; k < cycle + 1; ++k)
                addLiveObject(r.counter);
            removeLiveObject(r.counter);
            EXPECT_EQ(liveCount(r.counter), cycle);
            if (r.statistic < kStatisticCount) {
                EXPECT_EQ(readStatistic(r.statistic), f32(cycle));
            }
        }
        Library::exit();
        expectLiveCounters(0);
        for (const Row& r : rows) {
            if (r.statistic < kStatisticCount) {
                EXPECT_EQ(readStatistic(r.statistic), 0.0f);
            }
        }
    }
}
