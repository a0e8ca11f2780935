// The command exchange against a scripted traversal on its own thread, which waits for
// its results as the real one does: host answer policies with pools of every size, late
// results across cameras and host threads, and a soak of cameras carrying their queries
// from request to request. A watchdog turns a hang into a failure.
#include "kavroFakeCommander.hpp"
#include "kavroLibrary.hpp"
#include "kavroScriptedTraversal.hpp"
#include "kavroStatistics.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <thread>

using namespace KavroTest;
using Kavro::QZ::Library;

namespace {

// Each Watchdog gets this limit for itself. The policy test builds one per round and the
// late-result test one per loop pass, while the soak spends a single limit on all its frames.
constexpr std::chrono::seconds kLimit(60);

// The library is initialised and shut down around each test, so no commander or traversal may
// outlive the test body. Rounds inside one test share the library, and with it the statistics.
class CommanderThreads : public ::testing::Test {
protected:
    void SetUp() override { Library::init(LibraryDefs::ROW_MAJOR, nullptr); }
    void TearDown() override { Library::exit(); }
    // The counter runs on from round to round, so only the difference between two readings tells
    // what one round added.
    f32 hiddenCount() const { return g_statistics.value(LibraryDefs::STAT_OCCLUSIONQUERIESHIDDEN); }
};

// One request as the traversal writes it: queries announced in batches, then a wait for
// all their results, then the visible objects and the end.
std::vector<i32> scriptedRequest(ScriptedTraversal& traversal, ScriptedCamera& camera, u32 queries) {
    // Static, so the address written into the visible record stays valid after this function
    // returns, when the host's thread may still be working through the request.
    static int object;
    camera.writeTiming();
    traversal.frameBegin();
    traversal.viewer(ViewerData());
    traversal.flush();
    traversal.queries(queries);
    // This blocks until the host has delivered the results, so processRequest must be running for
    // the same camera on another thread. On one thread the two would wait for each other.
    std::vector<i32> results = traversal.waitForResults(camera, queries);
    traversal.visible({{&object, 1u}});
    traversal.frameEnd();
    return results;
}

// Runs 3 pool sizes against 4 policies, each round with 3 requests of 40 queries, so 120 results.
// The host only ever answers 0 and an unanswered query reads as 1, which makes the number of zeros
// equal the number of host answers.
TEST_F(CommanderThreads, AnswerPoliciesAndPoolSizes) {
    constexpr u32 kQueries = 40;
    constexpr u32 kFrames = 3;
    struct Policy {
        AnswerPolicy policy;
        const char* name;
    } policies[] = {{AnswerPolicy::AtOnce, "at once"},
                    {AnswerPolicy::WhenWaited, "when waited"},
                    {AnswerPolicy::AfterPolls, "after 3 polls"},
                    {AnswerPolicy::Never, "never"}};
    // A pool of 1000 exceeds the 120 queries of a round, 4 can serve them only by using objects
    // again, and 0 leaves every query without an object.
    for (int pool : {1000, 4, 0})
        for (const Policy& p : policies) {
            SCOPED_TRACE(std::string(p.name) + ", pool " + std::to_string(pool));
            Watchdog watchdog("a host answer policy round", kLimit);
            FakeGraphicsServices services(pool);
            std::vector<i32> results;
            const f32 hiddenBefore = hiddenCount();
            size_t answered = 0;
            {
                // The host answers 0 (hidden), so every 1 is a query that counted visible
                // without an answer.
                FakeCommander host(&services, p.policy, 0, 3);
                ScriptedTraversal traversal;
                ScriptedCamera camera;
                // Only the worker touches results until it is joined, so the vector needs no lock.
                std::thread worker([&] {
                    traversal.attachWriters();
                    for (u32 f = 0; f < kFrames; ++f) {
                        std::vector<i32> frame = scriptedRequest(traversal, camera, kQueries);
                        results.insert(results.end(), frame.begin(), frame.end());
                    }
                    traversal.detachWriters();
                });
                // One call per scripted request, on the thread that owns the host. The number must
                // match the worker's loop or one side is left waiting for the other.
                for (u32 f = 0; f < kFrames; ++f)
                    processRequest(traversal, camera, &host);
                worker.join();
                answered = host.answered.size();
                // The codes are not cleared between requests, so the front belongs to the first
                // request and the back to the last.
                EXPECT_EQ(host.codes.front(), 0);
                EXPECT_EQ(host.codes.back(), 1);
                if (pool == 0) {
                    EXPECT_EQ(std::count(host.codes.begin(), host.codes.end(), 5), 0);
                }
            }
            ASSERT_EQ(results.size(), size_t(kQueries * kFrames));
            const size_t zeros = size_t(std::count(results.begin(), results.end(), 0));
            EXPECT_EQ(zeros + size_t(std::count(results.begin(), results.end(), 1)), results.size());
            // Every 0 must come from an answer the host gave, and no answer may be lost on its way
            // to the traversal.
            EXPECT_EQ(zeros, answered);
            EXPECT_EQ(hiddenCount() - hiddenBefore, f32(zeros));
            if (p.policy == AnswerPolicy::Never || pool == 0) {
                EXPECT_EQ(zeros, 0u);
            }
            // With these two policies even 4 objects must yield 120 zeros. AfterPolls is in
            // neither branch: how many of its answers arrive in time is left open, and only the
            // equalities above bind it.
            if ((p.policy == AnswerPolicy::AtOnce || p.policy == AnswerPolicy::WhenWaited) && pool != 0) {
                EXPECT_EQ(zeros, results.size());
            }
            // Checked after the inner scope has destroyed the host, so what the commander gives
            // back on destruction is included.
            EXPECT_TRUE(services.allReleasedOnce());
            EXPECT_EQ(services.handedOut(), pool);
        }
}

TEST_F(CommanderThreads, LateResultsAnsweredDuringAnotherCamerasRequest) {
    for (bool releaseFirstCamera : {false, true}) {
        SCOPED_TRACE(releaseFirstCamera ? "first camera released" : "first camera kept");
        Watchdog watchdog("late results across cameras", kLimit);
        FakeGraphicsServices services(64);
        FakeCommander host(&services, AnswerPolicy::WhenWaited, 0);
        ScriptedTraversal traversal;
        ScriptedCamera a, b;
        std::vector<i32> resultsOfB;
        std::thread worker([&] {
            traversal.attachWriters();
            // Camera A's request ends with its three queries unanswered.
            a.writeTiming();
            traversal.frameBegin();
            traversal.queries(3);
            traversal.frameEnd();
            resultsOfB = scriptedRequest(traversal, b, 2);
            traversal.detachWriters();
        });
        processRequest(traversal, a, &host);
        // All three queries of camera A must still be accounted for, either pending in the
        // commander or, through hasResult, already delivered to the camera.
        EXPECT_EQ(CommanderAccess::imp(&host)->pendingQueries() + a.hasResult(), 3u);
        // The late answers then have no camera waiting for them, yet the pending count must still
        // fall to 0 below.
        if (releaseFirstCamera)
            a.releaseResults();
        // Camera B's request runs on another host thread.
        std::thread hostThread([&] { processRequest(traversal, b, &host); });
        // Camera A's request finished on the main thread before this thread started, so the
        // commander changes threads but is never used by two at once.
        hostThread.join();
        worker.join();
        EXPECT_EQ(resultsOfB, (std::vector<i32>{0, 0}));
        EXPECT_EQ(CommanderAccess::imp(&host)->pendingQueries(), 0u);
        // A kept camera receives its three answers during B's request, and B's own two results
        // stay separate from them.
        if (!releaseFirstCamera) {
            for (int i = 0; i < 3; ++i)
                EXPECT_EQ(a.readResult(), 0);
        }
    }
}

TEST_F(CommanderThreads, CamerasCarryTheirQueriesAcrossRequests) {
    Watchdog watchdog("cameras carrying queries", kLimit);
    constexpr u32 kCameras = 3;
    constexpr u32 kFrames = 150;
    FakeGraphicsServices services(200);
    // On the heap because it must be destroyed while the worker still runs; see the delete below.
    auto* host = new FakeCommander(&services, AnswerPolicy::AfterPolls, 0, 2);
    ScriptedTraversal traversal;
    ScriptedCamera cameras[kCameras];
    // A fixed seed repeats the same schedule on every run. It is drawn before the worker starts
    // and only read afterwards, so both threads follow it without a lock.
    std::mt19937 random(7);
    std::vector<u32> order(kFrames);
    std::vector<u32> counts(kFrames);
    std::vector<bool> waits(kFrames);
    for (u32 f = 0; f < kFrames; ++f) {
        order[f] = random() % kCameras;
        counts[f] = random() % 40;
        waits[f] = random() % 2 == 0;
    }
    u32 issued = 0, read = 0, zeros = 0;
    std::thread worker([&] {
        traversal.attachWriters();
        // Queries issued but not yet read, per camera. A request with 12 queries and no wait
        // leaves 12 here, and the camera's next request reads those 12 before it begins its frame.
        u32 outstanding[kCameras] = {};
        for (u32 f = 0; f < kFrames; ++f) {
            ScriptedCamera& camera = cameras[order[f]];
            u32& carried = outstanding[order[f]];
            camera.writeTiming();
            // Results carried from this camera's previous request come first.
            std::vector<i32> results = traversal.waitForResults(camera, carried);
            traversal.frameBegin();
            traversal.queries(counts[f]);
            issued += counts[f];
            // Assigned, not added: the wait above has already read everything the camera carried.
            carried = counts[f];
            if (waits[f]) {
                std::vector<i32> now = traversal.waitForResults(camera, carried);
                results.insert(results.end(), now.begin(), now.end());
                carried = 0;
            }
            traversal.frameEnd();
            for (i32 r : results) {
                ++read;
                zeros += r == 0;
                EXPECT_TRUE(r == 0 || r == 1) << r;
            }
        }
        // Whatever each camera's last request left unread is collected here, so read can reach
        // issued.
        for (u32 c = 0; c < kCameras; ++c) {
            std::vector<i32> rest = traversal.waitForResults(cameras[c], outstanding[c]);
            read += u32(rest.size());
            zeros += u32(std::count(rest.begin(), rest.end(), 0));
        }
        traversal.detachWriters();
    });
    for (u32 f = 0; f < kFrames; ++f)
        processRequest(traversal, cameras[order[f]], host);
    // What the last requests left unanswered is answered, visible, when the commander goes.
    const size_t answered = host->answered.size();
    // The delete must come before the join. The worker's last loop waits for results that arrive
    // only when the commander goes, so joining first would hang. The answers were counted
    // beforehand because host->answered goes with the object, and the late ones are 1 and add no
    // zeros.
    delete host;
    worker.join();
    EXPECT_EQ(read, issued);
    EXPECT_EQ(zeros, answered);
    EXPECT_TRUE(services.allReleasedOnce());
}

} // namespace
