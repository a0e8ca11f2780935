// The command exchange on one thread, against records written as the traversal writes
// them: the host's view of a frame, the viewer, the records and their accessors, and the
// query round trip driven step by step.
#include "kavroFakeCommander.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroLibrary.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroScriptedTraversal.hpp"
#include "kavroStatistics.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace KavroTest;
using Kavro::QZ::Library;

namespace {

using Viewer = Commander::Viewer;

// Each test gets a freshly initialised library. The statistics are global, so tests read them
// before and after a request and compare the difference instead of the total.
class CommanderExchange : public ::testing::Test {
protected:
    void SetUp() override { Library::init(LibraryDefs::ROW_MAJOR, nullptr); }
    void TearDown() override { Library::exit(); }

    // Returns the running value, so a test takes it once before the request and subtracts.
    f32 stat(LibraryDefs::Statistic s) const { return g_statistics.value(s); }

    // A request of nothing but frame begin and end, which settles nothing.
    void emptyRequest(ScriptedTraversal& traversal, ScriptedCamera& camera, Commander* commander) {
        // With no viewer, objects or queries in it, the request shows whether the host is still
        // served and whether earlier requests left anything in the streams.
        traversal.frameBegin();
        traversal.frameEnd();
        camera.writeTiming();
        processRequest(traversal, camera, commander);
    }
};

// A viewer of a perspective camera with near 1 and far 3, and recognisable matrices.
ViewerData perspectiveViewer() {
    ViewerData v;
    v.frustum = {-1, 1, 1, -1, 1, 3, 0};
    Matrix4x4& p = v.secondProjection;
    p = Matrix4x4();
    p.m[0] = 1;
    p.m[5] = 1;
    // With near 1 and far 3 this is 4 / 2 = 2, and the next element is -6 / 2 = -3. Depth then
    // maps to -1 at the near plane, (2 - 3) / 1, and to 1 at the far plane, (6 - 3) / 3.
    p.m[10] = 2;    // (f + n) / (f - n)
    p.m[11] = -3;   // -2 n f / (f - n)
    // Row 3 copies z into w, so depth is positive in front of the camera.
    p.m[14] = 1;
    v.projection = p;
    for (u32 i = 0; i < kMatrix3x4Elements; ++i) {
        // The two matrices hold 1 to 12 and 20 to 31. They are not inverses of each other; the
        // distinct values make a swapped matrix or a misplaced element show up.
        v.cameraToCell.m[i] = f32(i + 1);
        v.cellToCamera.m[i] = f32(20 + i);
    }
    return v;
}

TEST_F(CommanderExchange, FrameWithoutQueriesReachesTheHostInOrder) {
    FakeGraphicsServices services(8);
    FakeCommander host(&services);
    ScriptedTraversal traversal;
    ScriptedCamera camera;
    traversal.attachWriters();
    int a = 0, b = 0, c = 0;
    traversal.frameBegin();
    traversal.viewer(perspectiveViewer());
    // The top bit of the word marks an occluder and the low 31 bits are the tile mask. 0x80000005
    // reads as an occluder with mask 5, and 0x7FFFFFFF as no occluder with all 31 bits set.
    traversal.visible({{&a, 0x80000005u}, {&b, 0x7FFFFFFFu}});
    traversal.header(7);  // not a command: skipped with its header alone
    traversal.visible({{&c, 0u}});
    traversal.line3D({16, {1, 2, 3}, {4, 5, 6}, {1, 0, 1, 1}});
    traversal.line2D({32, {1, 2}, {3, 4}, {0.5f, 0.5f, 0.5f, 1}});
    traversal.statistics({{LibraryDefs::STAT_TRAVERSE_TIME, 2.5f}});
    traversal.frameEnd();
    camera.writeTiming();
    // Both values are taken before the request is processed, because that is when the counters
    // change.
    const f32 visibleBefore = stat(LibraryDefs::STAT_DATABASEOBSVISIBLE);
    const f32 traverseBefore = stat(LibraryDefs::STAT_TRAVERSE_TIME);

    processRequest(traversal, camera, &host);

    // Each visible header gives the pair 3, 4, whether it holds two objects or one. The unknown
    // header 7 and the statistics leave no code, and the frame's end comes last.
    EXPECT_EQ(host.codes, (std::vector<int>{0, 2, 3, 4, 3, 4, 9, 8, 1}));
    ASSERT_EQ(host.objects.size(), 3u);
    struct Expected {
        void* pointer;
        bool occluder;
        unsigned mask;
    } expected[] = {{&a, true, 5}, {&b, false, 0x7FFFFFFF}, {&c, false, 0}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(host.objects[i].userPointer, expected[i].pointer);
        EXPECT_EQ(host.objects[i].occluder, expected[i].occluder);
        EXPECT_EQ(host.objects[i].tileMask, expected[i].mask);
    }
    ASSERT_EQ(host.lines3D.size(), 1u);
    // The line types arrive as the raw numbers 16 and 32 written above.
    EXPECT_EQ(host.lines3D[0].type, LibraryDefs::LINE_QUERY_BOX);
    EXPECT_EQ(host.lines3D[0].b, Vector3(4, 5, 6));
    ASSERT_EQ(host.lines2D.size(), 1u);
    EXPECT_EQ(host.lines2D[0].type, LibraryDefs::LINE_VIEW_FRUSTUM);
    EXPECT_EQ(host.lines2D[0].b.y, 4.0f);
    EXPECT_EQ(host.lines2D[0].colour, Vector4(0.5f, 0.5f, 0.5f, 1));
    // Two objects under the first header and one under the second.
    EXPECT_EQ(stat(LibraryDefs::STAT_DATABASEOBSVISIBLE) - visibleBefore, 3.0f);
    EXPECT_EQ(stat(LibraryDefs::STAT_TRAVERSE_TIME) - traverseBefore, 2.5f);
    EXPECT_EQ(host.textMessage(), nullptr);
    // The frame holds no queries, so the host must not be asked for results.
    EXPECT_EQ(host.resultRequests, 0);
}

TEST_F(CommanderExchange, ViewerMatricesInBothFormats) {
    struct Case {
        // Rows 2 and 3 are the ones that change. For a depth range of 0 to 1, row 2 becomes the
        // average of rows 2 and 3: (2 + 1) / 2 = 1.5 and (-3 + 0) / 2 = -1.5. The mirrored forms
        // negate the z column in both rows.
        Viewer::Handedness h;
        f32 row2[4];
        f32 row3[4];
    } cases[] = {
        {Viewer::DEPTH_MINUS_ONE_TO_ONE, {0, 0, 2, -3}, {0, 0, 1, 0}},
        {Viewer::DEPTH_MINUS_ONE_TO_ONE_MIRRORED, {0, 0, -2, -3}, {0, 0, -1, 0}},
        {Viewer::DEPTH_ZERO_TO_ONE, {0, 0, 1.5f, -1.5f}, {0, 0, 1, 0}},
        {Viewer::DEPTH_ZERO_TO_ONE_MIRRORED, {0, 0, -1.5f, -1.5f}, {0, 0, -1, 0}},
        {Viewer::Handedness(7), {0, 0, 2, -3}, {0, 0, 1, 0}},  // other values change nothing
    };
    for (LibraryDefs::MatrixFormat format : {LibraryDefs::ROW_MAJOR, LibraryDefs::COLUMN_MAJOR}) {
        // The format is set by init, so the library is closed and opened again for each one.
        // TearDown closes the last of them.
        Library::exit();
        Library::init(format, nullptr);
        const bool transposed = format == LibraryDefs::COLUMN_MAJOR;
        // Reads by logical row and column whatever the storage order, so one table of expected
        // values serves both formats.
        const auto element = [&](const Matrix4x4& m, u32 row, u32 column) {
            return transposed ? m.m[column * 4 + row] : m.m[row * 4 + column];
        };
        FakeGraphicsServices services(0);
        FakeCommander host(&services);
        ScriptedTraversal traversal;
        ScriptedCamera camera;
        traversal.attachWriters();
        ViewerData data = perspectiveViewer();
        // The frustum inside the data still says type 0. The type read back at the end must follow
        // this flag.
        data.orthographic = 1;
        traversal.frameBegin();
        traversal.viewer(data);
        traversal.frameEnd();
        camera.writeTiming();
        processRequest(traversal, camera, &host);
        ASSERT_NE(host.viewer, nullptr);
        const Viewer& viewer = *host.viewer;

        for (const Case& c : cases) {
            Matrix4x4 p;
            viewer.getProjectionMatrix(p, c.h);
            for (u32 column = 0; column < 4; ++column) {
                EXPECT_FLOAT_EQ(element(p, 2, column), c.row2[column]) << c.h << " column " << column;
                EXPECT_FLOAT_EQ(element(p, 3, column), c.row3[column]) << c.h << " column " << column;
            }
            // The depth convention must leave the x and y scales alone.
            EXPECT_FLOAT_EQ(element(p, 0, 0), 1.0f);
            EXPECT_FLOAT_EQ(element(p, 1, 1), 1.0f);
        }
        Matrix4x4 toCamera, toCell;
        viewer.getCellToCameraMatrix(toCamera);
        viewer.getCameraToWorldMatrix(toCell);
        // The records hold three rows; the fourth has to be filled in as 0, 0, 0, 1 for the 4 x 4
        // result.
        for (u32 row = 0; row < 3; ++row)
            for (u32 column = 0; column < 4; ++column) {
                EXPECT_EQ(element(toCamera, row, column), data.cellToCamera(row, column));
                EXPECT_EQ(element(toCell, row, column), data.cameraToCell(row, column));
            }
        EXPECT_EQ(element(toCell, 3, 3), 1.0f);
        EXPECT_EQ(element(toCell, 3, 0), 0.0f);
        Frustum f;
        viewer.getFrustum(f);
        EXPECT_EQ(f.type, 1);
        EXPECT_EQ(f.far, 3.0f);
    }
}

TEST_F(CommanderExchange, QueryRoundTripStepByStep) {
    FakeGraphicsServices services(1000);
    // The host answers as soon as it is asked, with 0 visible pixels, so the query ends as hidden.
    FakeCommander host(&services, AnswerPolicy::AtOnce, 0);
    ScriptedTraversal traversal;
    ScriptedCamera camera;
    traversal.attachWriters();
    Matrix3x4 far = Matrix3x4::identity();
    far.setColumn(3, Vector3(0, 0, 40));
    traversal.frameBegin();
    // One query may hold several boxes. Three give 3 * 8 = 24 vertices and 3 * 12 = 36 triangles.
    traversal.query({Matrix3x4::identity(), far, far});
    // The number in the header counts queries, not boxes.
    traversal.header(kHeaderQueries, 1);
    traversal.frameEnd();
    camera.writeTiming();
    const f32 issuedBefore = stat(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED);
    const f32 hiddenBefore = stat(LibraryDefs::STAT_OCCLUSIONQUERIESHIDDEN);

    processRequest(traversal, camera, &host);

    // Code 5 hands over the query. No result is asked for while the request is being processed,
    // which is why one is still pending below.
    EXPECT_EQ(host.codes, (std::vector<int>{0, 5, 1}));
    ASSERT_EQ(host.queries.size(), 1u);
    const QueryCopy& q = host.queries[0];
    EXPECT_TRUE(services.isToken(q.object));
    EXPECT_EQ(q.vertexCount, 24u);
    EXPECT_EQ(q.triangleCount, 36u);
    std::set<i32> used;
    for (const Vector3i& t : q.triangles)
        used.insert({t.x, t.y, t.z});
    EXPECT_EQ(used.size(), 24u);
    EXPECT_EQ(*used.rbegin(), 23);
    EXPECT_EQ(q.vertices[0], Vector3(-1, -1, -1));
    // The last corner of the third box: (1, 1, 1) moved by 40 along z.
    EXPECT_EQ(q.vertices[23], Vector3(1, 1, 41));
    EXPECT_EQ(stat(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED) - issuedBefore, 1.0f);

    // The result is still owed; the host has it the first time it is asked.
    ImpCommander& imp = *CommanderAccess::imp(&host);
    EXPECT_EQ(imp.pendingQueries(), 1u);
    // A pending query keeps its query object, leaving 999 of 1000 until its result is taken.
    EXPECT_EQ(imp.freeQueryObjects(), 999u);
    EXPECT_FALSE(camera.hasResult());
    // The return value is the number of results taken. False means not to wait, which is enough
    // here because the host answers at once.
    EXPECT_EQ(imp.processQueryResults(false), 1);
    // The word 0 tells the traversal that nothing was visible; a value above 0 means visible.
    EXPECT_EQ(camera.readResult(), 0);
    EXPECT_EQ(stat(LibraryDefs::STAT_OCCLUSIONQUERIESHIDDEN) - hiddenBefore, 1.0f);
    EXPECT_EQ(imp.pendingQueries(), 0u);
    EXPECT_EQ(imp.freeQueryObjects(), 1000u);
}

// What the traversal reads for one pending query, by what the host does with the request.
TEST_F(CommanderExchange, ResultWordsByHostAnswer) {
    struct Case {
        const char* what;
        AnswerPolicy policy;
        long long answer;
        bool wait;
        i32 taken;
        u32 word;  // meaningful when taken
        bool waitFlagSeen;
    } cases[] = {
        {"answered 0", AnswerPolicy::AtOnce, 0, false, 1, 0, false},
        {"answered 12", AnswerPolicy::AtOnce, 12, true, 1, 12, true},
        {"not waiting, no answer: nothing taken", AnswerPolicy::Never, 0, false, 0, 0, false},
        {"waiting, no answer: counts visible", AnswerPolicy::Never, 0, true, 1, 1, true},
        {"-1 is no answer", AnswerPolicy::AtOnce, -1, true, 1, 1, true},
        {"2^31 stays visible", AnswerPolicy::AtOnce, 1ll << 31, false, 1, 0x7FFFFFFF, false},
        {"2^32 stays visible", AnswerPolicy::AtOnce, 1ll << 32, false, 1, 0x7FFFFFFF, false},
        {"bit 63 ignored, wait kept", AnswerPolicy::AtOnce, (long long)0x8000000000000003ull, true, 1, 3, true},
        {"bit 63 ignored, no wait kept", AnswerPolicy::AtOnce, (long long)0x8000000000000003ull, false, 1, 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeGraphicsServices services(4);
        // The host's answer and the wait flag could overwrite each other, so this host reads the
        // flag back after the base class has answered.
        struct Probe : FakeCommander {
            using FakeCommander::FakeCommander;
            void command(Command code) override {
                FakeCommander::command(code);
                // The query result is only present during this command, so the flag must be read
                // here and not after processQueryResults returns.
                if (code == QUERY_RESULTS && getDataCount() == 1)
                    waitAfterAnswer = getOcclusionQueryResultData(0)->getWaitForResult();
            }
            bool waitAfterAnswer = false;
        } host(&services, c.policy, c.answer);
        ScriptedTraversal traversal;
        ScriptedCamera camera;
        traversal.attachWriters();
        traversal.frameBegin();
        traversal.queries(1);
        traversal.frameEnd();
        camera.writeTiming();
        processRequest(traversal, camera, &host);

        ImpCommander& imp = *CommanderAccess::imp(&host);
        // Large answers must not turn into hidden ones. Cut to 32 bits, 2^32 would be 0, and 2^31
        // would be negative as an i32, so both are held at 0x7FFFFFFF. With no answer, waiting
        // yields 1, while not waiting takes nothing.
        EXPECT_EQ(imp.processQueryResults(c.wait), c.taken);
        EXPECT_EQ(host.waitAfterAnswer, c.waitFlagSeen);
        // The host is asked once, even if it gives no answer, so a silent host cannot hold the
        // commander in a loop.
        EXPECT_EQ(host.resultRequests, 1);
        if (c.taken) {
            EXPECT_EQ(u32(camera.readResult()), c.word);
            EXPECT_EQ(imp.freeQueryObjects(), 4u);
        } else {
            // An untaken query stays pending and writes nothing, so a later call can still collect
            // it.
            EXPECT_FALSE(camera.hasResult());
            EXPECT_EQ(imp.pendingQueries(), 1u);
        }
    }
}

TEST_F(CommanderExchange, AThousandInFlightForceTheOldestAndTheRingWraps) {
    // The pool is larger than the number of queries, so the limit reached here is the 1000 pending
    // slots and not a lack of query objects.
    FakeGraphicsServices services(2000);
    // This host answers only when told to wait, so a result that arrives proves that the commander
    // did wait.
    FakeCommander host(&services, AnswerPolicy::WhenWaited, 0);
    ScriptedTraversal traversal;
    ScriptedCamera camera;
    traversal.attachWriters();
    traversal.frameBegin();
    traversal.queries(1001);
    traversal.frameEnd();
    camera.writeTiming();
    processRequest(traversal, camera, &host);

    // Of the 2000 objects on offer the commander takes only 1000, one for each slot.
    EXPECT_EQ(services.handedOut(), 1000);
    ImpCommander& imp = *CommanderAccess::imp(&host);
    // The 1001st query waited for the oldest result.
    EXPECT_EQ(imp.pendingQueries(), 1000u);
    // Just one result was forced out to make room, so one word is there and no second.
    EXPECT_EQ(camera.readResult(), 0);
    EXPECT_FALSE(camera.hasResult());
    // The rest come out one at a time across the ring's end.
    for (u32 i = 0; i < 1000; ++i)
        ASSERT_EQ(imp.processQueryResults(true), 1) << i;
    // The results are read after all of them were taken, so the camera's stream has to hold 1000
    // words at once.
    for (u32 i = 0; i < 1000; ++i)
        ASSERT_EQ(camera.readResult(), 0) << i;
    EXPECT_EQ(imp.pendingQueries(), 0u);
    // Asking to wait with nothing pending returns 0 at once instead of blocking.
    EXPECT_EQ(imp.processQueryResults(true), 0);
}

TEST_F(CommanderExchange, DestroyingACommanderAnswersEachPendingCameraVisible) {
    FakeGraphicsServices services(16);
    ScriptedTraversal traversal;
    ScriptedCamera a, b;
    traversal.attachWriters();
    {
        // The inner scope ends the commander while both queries are open; the streams and the
        // services outlive it, so they can be checked afterwards.
        FakeCommander host(&services, AnswerPolicy::Never);
        // Two cameras share one commander, so each pending query must remember which camera's
        // stream its answer goes to.
        for (ScriptedCamera* camera : {&a, &b}) {
            traversal.frameBegin();
            traversal.queries(1);
            traversal.frameEnd();
            camera->writeTiming();
            processRequest(traversal, *camera, &host);
        }
        EXPECT_EQ(CommanderAccess::imp(&host)->pendingQueries(), 2u);
        EXPECT_EQ(liveCount(kLiveCommanders), 1u);
    }
    // A query that nobody answered counts as visible, so a traversal waiting for the word goes on
    // and hides nothing by mistake.
    EXPECT_EQ(a.readResult(), 1);
    EXPECT_EQ(b.readResult(), 1);
    // Query objects must go back to the services exactly once, including those that were still
    // pending.
    EXPECT_TRUE(services.allReleasedOnce());
    EXPECT_EQ(liveCount(kLiveCommanders), 0u);
}

TEST_F(CommanderExchange, ResultsOutliveTheirCamera) {
    FakeGraphicsServices services(16);
    FakeCommander host(&services, AnswerPolicy::AtOnce, 9);
    ScriptedTraversal traversal;
    ScriptedCamera a, b;
    traversal.attachWriters();
    traversal.frameBegin();
    // With two pending queries, the first result taken must not free the stream that the second
    // still has to write to.
    traversal.queries(2);
    traversal.frameEnd();
    a.writeTiming();
    processRequest(traversal, a, &host);
    // The camera is gone; its results stream lives on in the two pending slots.
    a.releaseResults();
    ImpCommander& imp = *CommanderAccess::imp(&host);
    EXPECT_EQ(imp.processQueryResults(false), 1);
    EXPECT_EQ(imp.processQueryResults(false), 1);
    EXPECT_EQ(imp.pendingQueries(), 0u);
    // Another camera's request afterwards is unaffected (the stream was freed, under ASan).
    emptyRequest(traversal, b, &host);
    EXPECT_EQ(host.codes.back(), 1);
}

TEST_F(CommanderExchange, SmallAndEmptyPoolsNeverSpin) {
    struct Case {
        int pool;
        u32 queries;
        std::vector<int> batches;
    } cases[] = {
        {4, 16, {4, 4, 4, 4}},
        {1, 3, {1, 1, 1}},
        {0, 20, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pool);
        FakeGraphicsServices services(c.pool);
        ScriptedTraversal traversal;
        ScriptedCamera camera;
        traversal.attachWriters();
        {
            // The host gives no answers, so progress depends on the commander forcing the oldest
            // queries to visible and using their objects again. With 4 objects, 16 queries go out
            // as four batches of 4; the last batch is settled when the host is destroyed at the
            // end of this scope.
            FakeCommander host(&services, AnswerPolicy::Never);
            traversal.frameBegin();
            traversal.queries(c.queries);
            traversal.frameEnd();
            camera.writeTiming();
            const f32 issuedBefore = stat(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED);
            processRequest(traversal, camera, &host);
            EXPECT_EQ(host.batchSizes, c.batches);
            // Without query objects nothing is issued, and the counter must not count the skipped
            // queries.
            EXPECT_EQ(stat(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED) - issuedBefore,
                      f32(c.pool ? c.queries : 0));
        }
        // Every query was answered, each one visible: forced, skipped, or at destruction.
        for (u32 i = 0; i < c.queries; ++i)
            ASSERT_EQ(camera.readResult(), 1) << i;
        // One answer for each query and no more: an extra word would be taken for the answer to a
        // later query.
        EXPECT_FALSE(camera.hasResult());
        EXPECT_TRUE(services.allReleasedOnce());
    }
}

TEST_F(CommanderExchange, NoCommanderStillDrainsTheRequest) {
    ScriptedTraversal traversal;
    ScriptedCamera camera;
    traversal.attachWriters();
    int a = 0;
    traversal.frameBegin();
    traversal.viewer(ViewerData());
    traversal.queries(3);
    traversal.visible({{&a, 0u}});
    traversal.frameEnd();
    camera.writeTiming();
    // With no host to ask, the queries still need answers, or the traversal would wait for them.
    // They are answered visible.
    processRequest(traversal, camera, nullptr);
    for (u32 i = 0; i < 3; ++i)
        EXPECT_EQ(camera.readResult(), 1);
    // The shared streams are empty again: the next request starts clean.
    FakeGraphicsServices services(4);
    FakeCommander host(&services);
    emptyRequest(traversal, camera, &host);
    // The same traversal streams are used again, so an unread viewer, query or object would show
    // up here as an extra code.
    EXPECT_EQ(host.codes, (std::vector<int>{0, 1}));
}

#if !defined(KAVRO_ENABLE_ASSERTS)
// Counts beyond what the traversal writes (asserted where asserts run) stay in bounds.
TEST_F(CommanderExchange, OversizedCountsStayInBounds) {
    FakeGraphicsServices services(64);
    FakeCommander host(&services, AnswerPolicy::AtOnce, 4);
    ScriptedTraversal traversal;
    ScriptedCamera camera;
    traversal.attachWriters();
    int object = 0;
    traversal.frameBegin();
    // 70 visible records under one header reach the host as 64 and 6.
    std::vector<std::pair<void*, u32>> many(70, {&object, 0u});
    traversal.visible(many);
    // 20 queries under one header go out as 16 and 4; the last has 12 boxes of vertices.
    for (int i = 0; i < 19; ++i)
        traversal.query({Matrix3x4::identity()});
    // Twelve boxes would be 96 vertices and 144 triangles. The host must see no more than the
    // ten-box table covers: 80 vertices and 120 triangles.
    std::vector<Matrix3x4> twelve(12, Matrix3x4::identity());
    traversal.query(twelve);
    traversal.header(kHeaderQueries, 20);
    // A statistic index beyond the table is skipped.
    traversal.statistics({{500, 1.0f}, {-1, 1.0f}});
    traversal.frameEnd();
    camera.writeTiming();
    processRequest(traversal, camera, &host);
    // Splitting a long run into batches must lose no record, so the totals still match what was
    // written.
    EXPECT_EQ(host.objects.size(), 70u);
    ASSERT_EQ(host.queries.size(), 20u);
    EXPECT_EQ(host.queries.back().vertexCount, kMaxQueryVertices);
    EXPECT_EQ(host.queries.back().triangleCount, kMaxQueryTriangles);
    // One command carries at most 16 queries, so 20 take two.
    EXPECT_EQ(host.batchSizes, (std::vector<int>{16, 4}));
    // Reaching the frame's end shows that the surplus data was read past and the streams stayed in
    // step.
    EXPECT_EQ(host.codes.back(), 1);
}
#endif

TEST_F(CommanderExchange, CommanderDeletedAfterExitFreesNothingTwice) {
    FakeGraphicsServices services(10);
    // Allocated by hand so that the test can delete it after the library has closed, which a local
    // object would not allow at this point.
    auto* host = new FakeCommander(&services);
    EXPECT_EQ(liveCount(kLiveCommanders), 1u);
    Library::exit();
    // Closing the library takes the inner object away from a commander that still lives and
    // returns its query objects. The later delete has to cope with the null pointer and release
    // nothing again.
    EXPECT_EQ(CommanderAccess::imp(host), nullptr);
    EXPECT_TRUE(services.allReleasedOnce());
    delete host;
    EXPECT_TRUE(services.allReleasedOnce());
    // TearDown calls exit once more, so the library must be open again by then.
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
}

// A plain TEST is enough, since sizes need no running library.
TEST(CommanderRecords, PackedSizesOn32Bit) {
    if constexpr (sizeof(void*) == 4) {
        // Sizes such as 9, 21 and 25 are not multiples of 4, so they hold only while the records
        // are packed without padding.
        EXPECT_EQ(sizeof(Commander::ObjectData), 9u);
        EXPECT_EQ(sizeof(Commander::OcclusionQueryData), 21u);
        EXPECT_EQ(sizeof(Commander::OcclusionQueryResultData), 25u);
        EXPECT_EQ(kHandOffWords, 9u);
        EXPECT_EQ(kVisibleRecordWords, 2u);
    } else {
        // Pointers take two words here instead of one. Going from 9 to 17 words fits eight
        // pointers and one single word: 8 + 1 and 16 + 1.
        EXPECT_EQ(kHandOffWords, 17u);
        // A visible record is one pointer and one 32-bit mask, hence 2 + 1 words here and 1 + 1 on
        // 32-bit.
        EXPECT_EQ(kVisibleRecordWords, 3u);
    }
}

} // namespace
