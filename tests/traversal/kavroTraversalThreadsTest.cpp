#include "kavroAllocationCounter.hpp"
#include "kavroCommandDecoder.hpp"
#include "kavroThreadCount.hpp"
#include "kavroTraversal.hpp"
#include "kavroTraversalFixture.hpp"
#include "kavroWatchdog.hpp"
#include "kavroWorkerData.hpp"

#include "kavro.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

void sendRequest(WorkerData& data, RequestImage& r) {
    DataStreamWriter writer;
    writer.attach(&data.m_requestStream);
    RequestCodec::encode(writer, r);
    writer.detach();
}

// The six hold counts once they all read `value`, or after two seconds whatever they are.
bool holdsReach(RequestArrays& arrays, u32 value) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    for (;;) {
        const u32* h = arrays.holds();
        bool all = true;
        for (u32 i = 0; i < 6; ++i)
            all = all && h[i] == value;
        if (all)
            return true;
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

// The library's memory lock exists from init to exit: these threads allocate at once.
class TraversalThreadTest : public ::testing::Test {
protected:
    void SetUp() override { QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr); }
    void TearDown() override { QZ::Library::exit(); }
};

} // namespace

TEST_F(TraversalThreadTest, StartAndEndWithoutRequestsLeaveNothingBehind) {
    KavroTest::Watchdog watchdog("start and end of the traversal thread", std::chrono::seconds(60));
    const int baseline = baselineThreadCount();
    KavroTest::AllocationCounter allocations;
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        WorkerData* data = startWorkerData();
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(settledThreadCount(baseline + 1), baseline + 1);
        endWorkerData(data);
        EXPECT_EQ(settledThreadCount(baseline), baseline);
    }
    EXPECT_EQ(allocations.allocs(), allocations.frees());
}

// The exit semaphore's handle and then 0: the thread builds its Traversal, writes nothing
// (it never learns of a stream to write to), frees it and releases the semaphore.
TEST_F(TraversalThreadTest, HandleThenZeroEndsTheThread) {
    KavroTest::Watchdog watchdog("a traversal thread told to end at once", std::chrono::seconds(30));
    DataStream requests(kRequestStreamWords);
    System::Semaphore exit = System::createSemaphore();
    {
        DataStreamWriter writer;
        writer.attach(&requests);
        writer.writePointer(exit);
        writer.write(0);
        writer.detach();
    }
    KavroTest::AllocationCounter allocations;
    System::Thread thread = System::createTraversalThread(&Traversal::threadMain, &requests);
    ASSERT_NE(thread, nullptr);
    System::waitSemaphore(exit);
    System::closeTraversalThread(thread);
    EXPECT_EQ(allocations.allocs(), 1u) << "the Traversal alone";
    EXPECT_EQ(allocations.frees(), 1u);
    System::closeSemaphore(exit);
}

// The traversal is held up writing the fifth frame into a full command queue: its holds
// are taken then, and given back, with every word flushed, before its request-done.
TEST_F(TraversalThreadTest, RequestDoneComesAfterTheLastFlushAndTheHolds) {
    KavroTest::Watchdog watchdog("requests through the traversal thread", std::chrono::seconds(60));
    WorkerData* data = startWorkerData();
    ASSERT_NE(data, nullptr);
    {
        SharedStreams unused;
        CameraStreams camera;
        RequestArrays arrays;
        System::Semaphore done = System::createSemaphore();
        CommandDecoder decoder(*data);
        constexpr int kRequests = 5;
        for (int i = 0; i < kRequests; ++i) {
            RequestImage r = makeRequest(unused, camera, arrays, &data->m_replyStream, done);
            const void* handles[6] = {data->m_commandQueue, data->m_queuedQueryCommands, data->m_visibleQueue,
                                      data->m_debugLines,   data->m_vertexBufferStream,  data->m_wtWaiting};
            std::memcpy(r.handles, handles, sizeof(handles));
            // Each frame with its frustum lines is 248 command words; four fill most of the
            // 1024-word ring.
            r.libraryFlags = 0x20;
            r.viewer.frustum = {-1, 1, 1, -1, 1, 10, 0};
            r.cameraFrame = 129 + u32(i);
            sendRequest(*data, r);
        }
        for (int i = 0; i < kRequests - 1; ++i)
            System::waitSemaphore(done);
        EXPECT_TRUE(holdsReach(arrays, 1)) << "the held-up request holds its six arrays";
        for (int i = 0; i < kRequests - 1; ++i) {
            const std::vector<DecodedCommand> frame = decoder.readRequest();
            EXPECT_EQ(frame.size(), 20u);
            EXPECT_EQ(frame.back().type, kEndMarker);
        }
        System::waitSemaphore(done);
        EXPECT_TRUE(holdsReach(arrays, 0));
        std::vector<DecodedCommand> last;
        EXPECT_TRUE(decoder.readRequestWithoutWaiting(last)) << "request-done came before the final flush";
        EXPECT_EQ(last.size(), 20u);
        System::closeSemaphore(done);
    }
    endWorkerData(data);
}
