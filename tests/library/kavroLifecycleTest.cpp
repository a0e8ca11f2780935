// Library::init and Library::exit: repeated cycles with both matrix formats and both kinds
// of services, no-op calls, the finish barrier's one word and the thread hook.
#include "kavroCommandRecord.hpp"
#include "kavroCountingServices.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamTestAccess.hpp"
#include "kavroCamera.hpp"
#include "kavroCell.hpp"
#include "kavroModel.hpp"
#include "kavroObject.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroLibrary.hpp"
#include "kavroMemory.hpp"
#include "kavroThreadCount.hpp"
#include "kavroWatchdog.hpp"
#include "kavroWrapper.hpp"

#include <gtest/gtest.h>

using namespace Kavro;
using QZ::Library;
using QZ::LibraryDefs;

namespace {

// The state outside init and exit: streams, semaphores, lock and worker are null, and the services
// pointer is back at the built-in ones, so it can't dangle once a test's own services object is
// destroyed.
void expectCommandPathGone() {
    EXPECT_EQ(g_dataStream, nullptr);
    EXPECT_EQ(g_dataStreamWriter, nullptr);
    EXPECT_EQ(g_returnStream, nullptr);
    EXPECT_EQ(g_returnStreamReader, nullptr);
    EXPECT_EQ(g_workerExitSemaphore, nullptr);
    EXPECT_EQ(g_requestDoneSemaphore, nullptr);
    EXPECT_EQ(g_libraryLock.load(), nullptr);
    EXPECT_EQ(g_apiWorker, nullptr);
    EXPECT_EQ(g_apiWorkerThread, nullptr);
    EXPECT_EQ(g_libraryInitialized.load(), 0);
    EXPECT_EQ(g_systemServices, &g_defaultSystemServices);
}

// Words the return stream has carried to the barrier's reader so far.
u32 barrierWordsRead() { return DataStreamTestAccess::consumeIndex(*g_returnStreamReader); }

TEST(Lifecycle, RepeatedCyclesWithEachFormatAndServices) {
    // Outlives all the cycles, so its allocation count adds up over them and has to be compared
    // with an earlier reading.
    CountingServices host;
    struct Case {
        LibraryDefs::MatrixFormat format;
        LibraryDefs::SystemServices* services;
    };
    // Host and default services alternate on every cycle, also from the last case to the first of
    // the next round, so a pointer left over from the cycle before would be noticed.
    const Case cases[] = {
        {LibraryDefs::COLUMN_MAJOR, &host},
        {LibraryDefs::ROW_MAJOR, nullptr},
        {LibraryDefs::ROW_MAJOR, &host},
        {LibraryDefs::COLUMN_MAJOR, nullptr},
    };
    // Taken before the first init, so that the one extra thread expected while the library runs is
    // the API worker.
    const int baseline = baselineThreadCount();
    for (int round = 0; round < 3; ++round) {
        for (const Case& c : cases) {
            SCOPED_TRACE(testing::Message() << "round " << round << " format " << c.format
                                            << (c.services ? " host" : " default") << " services");
            const int hostBlocks = host.allocations.load();
            Library::init(c.format, c.services);
            ASSERT_EQ(g_libraryInitialized.load(), 1);
            // Only column-major input needs transposing. The flag must follow each init, as the
            // format changes between cycles.
            EXPECT_EQ(g_transposeMatrices.load(), c.format == LibraryDefs::COLUMN_MAJOR);
            EXPECT_EQ(g_systemServices, c.services ? c.services : &g_defaultSystemServices);
            EXPECT_EQ(g_dataStream->capacity(), kCommandStreamWords + kRingExtraWords);
            EXPECT_EQ(g_returnStream->capacity(), kDefaultStreamWords + kRingExtraWords);
            EXPECT_EQ(settledThreadCount(baseline + 1), baseline + 1);

            // More skipped ids than the ring holds, so the ring wraps while the worker reads.
            const u32 skipped[] = {13, 18, 21, kLastCommandId + 1, 0xFFFFFFFFu};
            // The index i % 5 cycles through the five ids. The last two lie beyond kLastCommandId,
            // so the worker must step over unknown ids as well as unused ones.
            for (u32 i = 0; i < 2 * kCommandStreamWords; ++i)
                CommandRecord record(skipped[i % 5]);
            finishAPICommands();
            finishAPICommands();
            // One word for each of the two barriers: the skipped commands have sent nothing back.
            EXPECT_EQ(barrierWordsRead(), 2u);
            EXPECT_FALSE(g_returnStreamReader->hasData());
            if (c.services) {
                EXPECT_GT(host.allocations.load(), hostBlocks);
            }

            Library::exit();
            expectCommandPathGone();
            EXPECT_EQ(settledThreadCount(baseline), baseline);
            // Holds after cycles with default services too, as those must not touch the host's
            // blocks.
            EXPECT_EQ(host.outstanding(), 0);
        }
    }
}

TEST(Lifecycle, SecondInitAndExitWithoutInitDoNothing) {
    const int baseline = baselineThreadCount();
    // Exit comes before any init here and must cope with the null pointers that the next line
    // checks.
    Library::exit();
    expectCommandPathGone();

    CountingServices first;
    CountingServices second;
    Library::init(LibraryDefs::ROW_MAJOR, &first);
    // The stream's address and the block count are kept to show that the second init neither
    // rebuilds nor allocates.
    DataStream* stream = g_dataStream;
    const int blocks = first.allocations.load();
    // Format and services both differ from the first call, so if either were taken over, the
    // transpose flag or the services pointer would change.
    Library::init(LibraryDefs::COLUMN_MAJOR, &second);
    EXPECT_EQ(g_dataStream, stream);
    EXPECT_FALSE(g_transposeMatrices.load());
    EXPECT_EQ(g_systemServices, &first);
    EXPECT_EQ(first.allocations.load(), blocks);
    EXPECT_EQ(second.allocations.load(), 0);
    EXPECT_EQ(settledThreadCount(baseline + 1), baseline + 1);

    Library::exit();
    // The second exit finds everything already gone. A double free would upset the count of
    // outstanding blocks below.
    Library::exit();
    expectCommandPathGone();
    EXPECT_EQ(first.outstanding(), 0);
    EXPECT_EQ(settledThreadCount(baseline), baseline);
}

TEST(Lifecycle, EachBarrierReadsExactlyOneWord) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    for (u32 i = 1; i <= 20; ++i) {
        finishAPICommands();
        // The count starts from 0 with this init, so after i barriers it must be exactly i.
        ASSERT_EQ(barrierWordsRead(), i);
        // A word left in the stream could be taken as the answer to the next barrier, which would
        // then return too early.
        ASSERT_FALSE(g_returnStreamReader->hasData());
    }
    // Only the exact text runs the barrier; every text answers 0.
    EXPECT_EQ(Library::textCommand(nullptr, "finish_api_commands"), 0);
    EXPECT_EQ(barrierWordsRead(), 21u);
    // Near misses: other case, a trailing space, a mere prefix, empty and null.
    const char* const others[] = {"FINISH_API_COMMANDS", "finish_api_commands ", "finish_api", "", nullptr};
    for (const char* text : others)
        EXPECT_EQ(Library::textCommand(nullptr, text), 0);
    finishAPICommands();
    // 21 + 1 = 22. If one of the five texts above had run a barrier, the count would be higher.
    EXPECT_EQ(barrierWordsRead(), 22u);
    EXPECT_FALSE(g_returnStreamReader->hasData());
    Library::exit();
}

TEST(Lifecycle, CallsOutsideInitWriteNothing) {
    { CommandRecord record(kCommandFinish); }
    // Must return at once, since there is no worker that could answer it.
    finishAPICommands();
    EXPECT_EQ(Library::textCommand(nullptr, "finish_api_commands"), 0);
    expectCommandPathGone();
}

TEST(Lifecycle, ThreadHookRunsOnceAndOnlyWithBothMiddleArguments) {
    int value = 1;
    // A process-wide latch: start from a process that has not run the hook yet.
    g_threadsInitialized.store(0);
    // The second argument is 0 here, and the third is null in the next call. Either one alone
    // keeps the latch at 0.
    Library::initThreads(nullptr, 0, &value, 1);
    EXPECT_EQ(g_threadsInitialized.load(), 0);
    Library::initThreads(nullptr, 1, nullptr, 1);
    EXPECT_EQ(g_threadsInitialized.load(), 0);

    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    // Both middle arguments are set, so the hook runs although the last one is 0.
    Library::initThreads(&value, 2, &value, 0);
    EXPECT_EQ(g_threadsInitialized.load(), 1);
    Library::exit();
    // Never cleared, also across a restart.
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    EXPECT_EQ(g_threadsInitialized.load(), 1);
    Library::exit();
    EXPECT_EQ(g_threadsInitialized.load(), 1);
}

} // namespace

namespace {

using namespace Kavro;
using namespace Kavro::QZ;

// Each visibility request is traversed and its commands taken by processVisibility: the
// worker goes on to the next command once the traversal has ended.
TEST(Lifecycle, VisibilityRequestsAreAnsweredAndLetTheWorkerGoOn) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Camera* camera = Camera::create();
    ASSERT_NE(camera, nullptr);
    OBBModel* model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // Several requests in a row, because a worker stuck in one traversal would never reach the
    // next command.
    for (int i = 0; i < 3; ++i) {
        camera->resolveVisibility();
        camera->processVisibility(nullptr);
    }
    // A command after the requests is applied by the time the barrier returns.
    Object* object = Object::create(model);
    {
        // Lives only in this block, so its 20 seconds cover the barrier and not the requests
        // before it.
        KavroTest::Watchdog watchdog("the barrier after three requests", std::chrono::seconds(20));
        EXPECT_EQ(Library::textCommand(nullptr, "finish_api_commands"), 0);
    }
    // The worker assigns the index when it applies the create command, so it may be read only
    // after the barrier.
    EXPECT_GE(HandleAccess::handle(object)->getIndex(), 0) << "the worker stopped at the requests";
    object->release();
    model->release();
    camera->release();
    Library::exit();
}

// A scene the host still holds at exit leaves no live count behind: every live statistic
// reads 0 after exit and after the next init.
TEST(Lifecycle, EveryLiveCountReadsZeroAfterExitWithAHeldScene) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Cell* cell = Cell::create();
    OBBModel* model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    for (int i = 0; i < 300; ++i) {
        Object* object = Object::create(model);
        Matrix4x4 m;
        m[0] = m[5] = m[10] = m[15] = 1.0f;
        // Lays the objects out in a grid of 20 columns and 15 rows, 3 units apart. The offsets sit
        // in elements 3 and 7, as row-major order has them: i = 47 gives column 7 and row 2, so 21
        // and 6.
        m[3] = float(i % 20) * 3.0f;
        m[7] = float(i / 20) * 3.0f;
        object->setObjectToCellMatrix(m);
        object->setCell(cell);
    }
    Camera* camera = Camera::create();
    camera->setCell(cell);
    camera->resolveVisibility();
    camera->processVisibility(nullptr);
    // The counts change when the worker applies the commands, so they are read only after the
    // barrier.
    ASSERT_EQ(Library::textCommand(nullptr, "finish_api_commands"), 0);
    // Relies on the live statistics being consecutive in the enum. Each must be above 0 now, or
    // reading 0 after exit would prove nothing.
    for (u32 s = LibraryDefs::STAT_LIVECAMERAS; s <= LibraryDefs::STAT_LIVEINSTANCES; ++s) {
        const auto statistic = LibraryDefs::Statistic(s);
        EXPECT_GT(Library::getStatistic(statistic), 0.0f) << Library::getStatisticName(statistic);
    }
    // Nothing has been released. The host's pointers must not be used from here on.
    Library::exit();
    for (const char* moment : {"after exit", "after the next init"}) {
        for (u32 s = LibraryDefs::STAT_LIVECAMERAS; s <= LibraryDefs::STAT_LIVEINSTANCES; ++s) {
            const auto statistic = LibraryDefs::Statistic(s);
            EXPECT_EQ(Library::getStatistic(statistic), 0.0f) << Library::getStatisticName(statistic) << " " << moment;
        }
        // The first pass starts the library for the second check. After the second pass the
        // library is already running, so this call does nothing and the single exit below is
        // enough.
        Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    }
    Library::exit();
}

} // namespace
