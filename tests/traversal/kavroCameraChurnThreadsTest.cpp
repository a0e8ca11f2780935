// Cameras coming and going through the public interface, each on a host thread of its own:
// the last one ends the traversal thread, the next first one starts a fresh one, and
// nothing is left behind.
#include "kavroAllocationCounter.hpp"
#include "kavroThreadCount.hpp"
#include "kavroWatchdog.hpp"
#include "kavroWrapper.hpp"

#include "kavro.hpp"

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <thread>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

f32 liveCameras() { return Library::getStatistic(LibraryDefs::STAT_LIVECAMERAS); }

} // namespace

TEST(CameraChurnThreads, TwoThenNoneThenOneCamera) {
    KavroTest::Watchdog watchdog("camera churn through the interface", std::chrono::seconds(90));
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    const int baseline = baselineThreadCount();
    Cell* cell = Cell::create();
    // The cell's database keeps what its first update allocates.
    {
        Camera* first = Camera::create();
        first->setCell(cell);
        first->resolveVisibility();
        first->processVisibility(nullptr);
        first->setCell(nullptr);
        first->release();
        finishAPICommands();
    }
    KavroTest::AllocationCounter allocations;

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        // Requests are resolved and processed in the same order, one pair at a time.
        std::mutex frames;
        std::latch created(3);
        std::latch checked(3);
        auto host = [&] {
            Camera* camera = Camera::create();
            camera->setCell(cell);
            created.arrive_and_wait();
            checked.arrive_and_wait();
            for (int f = 0; f < 20; ++f) {
                std::lock_guard lock(frames);
                camera->resolveVisibility();
                camera->processVisibility(nullptr);
            }
            camera->setCell(nullptr);
            camera->release();
        };
        std::thread a(host), b(host);
        created.arrive_and_wait();
        finishAPICommands();
        EXPECT_EQ(liveCameras(), 2.0f);
        EXPECT_EQ(settledThreadCount(baseline + 3), baseline + 3) << "one traversal thread for both host threads' cameras";
        checked.arrive_and_wait();
        a.join();
        b.join();
        finishAPICommands();
        EXPECT_EQ(liveCameras(), 0.0f);
        EXPECT_EQ(settledThreadCount(baseline), baseline) << "the last camera ends the traversal thread";

        Camera* camera = Camera::create();
        EXPECT_EQ(liveCameras(), 1.0f);
        EXPECT_EQ(settledThreadCount(baseline + 1), baseline + 1) << "a new first camera starts a new one";
        camera->setCell(cell);
        camera->resolveVisibility();
        camera->processVisibility(nullptr);
        camera->setCell(nullptr);
        camera->release();
        finishAPICommands();
        EXPECT_EQ(liveCameras(), 0.0f);
        EXPECT_EQ(settledThreadCount(baseline), baseline);
    }
    finishAPICommands();
    EXPECT_EQ(allocations.allocs(), allocations.frees()) << "allocations back at the baseline";
    cell->release();
    finishAPICommands();
    Library::exit();
}
