// The end-to-end test host against a scripted traversal on its own thread: it draws the
// reported occluder, counts each query's pixels against it, answers by policy in either
// matrix layout, and its ground truth finds the visible box that was not reported.
#include "kavroLibrary.hpp"
#include "kavroRasterCommander.hpp"
#include "kavroFakeCommander.hpp" // declares what the scripted traversal uses
#include "kavroScriptedTraversal.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace Kavro;
using QZ::LibraryDefs;

Matrix3x4 boxMatrix(const HarnessBox& box) {
    Matrix3x4 m;
    // The axes fill columns 0 to 2 and the centre column 3, so the matrix takes (u, v, w) to
    // centre + u * axis[0] + v * axis[1] + w * axis[2]. For boxes[2] the origin lands on (15, 0,
    // 20).
    const Vector3 columns[4] = {box.axis[0], box.axis[1], box.axis[2], box.centre};
    for (u32 c = 0; c < 4; ++c) {
        m(0, c) = columns[c].x;
        m(1, c) = columns[c].y;
        m(2, c) = columns[c].z;
    }
    return m;
}

// The eye at the origin looking along +z: near 1, far 100, 90 degrees.
ViewerData viewerAtOrigin() {
    ViewerData viewer;
    const float n = 1, f = 100;
    // Row by row, with w = z. At z = 1 the third row gives 101/99 - 200/99 = -1, and at z = 100 it
    // gives 100, which is 1 after the division by w.
    const float rows[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (f - n), -2 * n * f / (f - n), 0, 0, 1, 0};
    for (int i = 0; i < 16; ++i)
        viewer.projection.m[i] = viewer.secondProjection.m[i] = rows[i];
    return viewer;
}

TEST(RasterCommanderThreads, AnswersQueriesFromTheDepthOfReportedOccluders) {
    // Seen from the origin, the wall's front face covers x / z up to 5 / 9.5 = 0.53. The second
    // box reaches only 1 / 19 = 0.05 and is hidden; the third starts at 14 / 21 = 0.67 and is
    // clear of the wall.
    const std::vector<HarnessBox> boxes{axisAlignedBox(Vector3(0, 0, 10), Vector3(5, 5, 0.5f)),
                                        axisAlignedBox(Vector3(0, 0, 20), Vector3(1, 1, 1)),
                                        axisAlignedBox(Vector3(15, 0, 20), Vector3(1, 1, 1))};
    // AnswerPolicy::Never is left out because the script waits for its results.
    for (LibraryDefs::MatrixFormat format : {LibraryDefs::ROW_MAJOR, LibraryDefs::COLUMN_MAJOR})
        for (AnswerPolicy policy : {AnswerPolicy::AtOnce, AnswerPolicy::WhenWaitedFor, AnswerPolicy::AfterPolls}) {
            SCOPED_TRACE(testing::Message() << "format " << int(format) << ", policy " << int(policy));
            KavroTest::Watchdog watchdog("a raster host request", std::chrono::seconds(10));
            QZ::Library::init(format, nullptr);
            std::vector<i32> results;
            {
                HarnessGraphicsServices services;
                RasterCommander host(services, boxes, format, policy);
                KavroTest::ScriptedTraversal traversal;
                KavroTest::ScriptedCamera camera;
                std::thread script([&] {
                    camera.writeTiming();
                    traversal.attachWriters();
                    traversal.frameBegin();
                    traversal.viewer(viewerAtOrigin());
                    // The wall is reported before the queries, so its depth is there when they are
                    // counted.
                    traversal.visible({{const_cast<HarnessBox*>(&boxes[0]), 0x80000000u}});
                    traversal.flush();
                    traversal.query({boxMatrix(boxes[1])});
                    traversal.query({boxMatrix(boxes[2])});
                    // This count matches the two queries above and the two results awaited below;
                    // change them together.
                    traversal.header(kHeaderQueries, 2);
                    traversal.flush();
                    results = traversal.waitForResults(camera, 2);
                    traversal.frameEnd();
                    traversal.detachWriters();
                });
                KavroTest::processRequest(traversal, camera, &host);
                // The script writes results and uses the traversal and camera by reference, so it
                // must finish before they are read or destroyed.
                script.join();
                EXPECT_EQ(host.queriesLastFrame(), 2);
                EXPECT_EQ(host.reported(), (std::vector<int>{1, 0, 0}));
                EXPECT_EQ(host.trulyVisibleLastFrame(), (std::vector<uint8_t>{1, 0, 1}));
                // Box 2 was queried but deliberately never reported, so the host must name it as
                // the one miss.
                EXPECT_EQ(host.falseNegatives(), std::vector<int>{2});
                EXPECT_EQ(host.codes().front(), int(QZ::Commander::FRAME_BEGIN));
                EXPECT_EQ(host.codes().back(), int(QZ::Commander::FRAME_END));
            }
            QZ::Library::exit();
            // Stops before the indexing below if results are short. It stands after
            // Library::exit(), so an early return leaves no library initialised.
            ASSERT_EQ(results.size(), 2u);
            EXPECT_EQ(results[0], 0) << "the box behind the wall";
            EXPECT_GT(results[1], 0) << "the box beside it";
        }
}

} // namespace
