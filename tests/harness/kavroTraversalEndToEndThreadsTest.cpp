// Whole frames through the public interface against the software-rasteriser host: the
// host answers the traversal's queries from its own depth buffer and renders an ID buffer
// as the ground truth. Every object that owns pixels of the ID buffer must be reported.
#include "kavroHarnessCamera.hpp"
#include "kavroHarnessScene.hpp"
#include "kavroRandom.hpp"
#include "kavroRasterCommander.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace {

using namespace Kavro;
using QZ::LibraryDefs;

// Each test gives runFrames a set of boxes, a function from frame number to camera pose, and a
// FrameRun, then asserts on the Outcome it returns. A run initialises the library, drives one
// camera through its frames and shuts the library down again, so runs share no camera or scene.
// Within a frame the camera matrix is set, resolveVisibility asks for the traversal, and
// processVisibility lets the host answer queries and collect reports. The host's reports and its
// ID buffer truth are read after that, since both describe the frame just processed.
struct Pose {
    Vector3 eye;
    Vector3 forward;
};
using Path = std::function<Pose(int frame)>;

// Through the city at street level, along a street and turning.
Pose cityPath(int frame) {
    // Over 160 frames t goes from 0 to 3.18, which moves x from 5 to about 196 while z swings from
    // 5 to about 45.
    const float t = float(frame) * 0.02f;
    const Vector3 eye(5.0f + 60.0f * t, 1.7f, 5.0f + 40.0f * std::sin(t * 0.5f));
    // The direction is not unit length: the added 0.3 makes its horizontal part vary between 0.7
    // and 1.3, so it can never shrink to zero.
    return {eye, Vector3(std::cos(t * 1.3f), -0.05f, std::sin(t * 1.3f) + 0.3f)};
}

// Circling over the open field, looking at its middle.
Pose fieldPath(int frame) {
    // At 0.03 radians a frame, 160 frames cover about three quarters of the circle of radius 70
    // around (50, 50).
    const float a = float(frame) * 0.03f;
    const Vector3 eye(50.0f + 70.0f * std::cos(a), 4.0f, 50.0f + 70.0f * std::sin(a));
    return {eye, Vector3(50.0f - eye.x, -2.0f, 50.0f - eye.z)};
}

// Sanitizer builds walk a fifth of the frames, to keep their run short.
#ifdef KAVRO_ENABLE_ASSERTS
constexpr int kFrameShare = 10;
#else
// Divides the frame counts of the camera path runs and the total expected of them: 160 frames stay
// 160 here and become 16 when KAVRO_ENABLE_ASSERTS is defined.
constexpr int kFrameShare = 1;
#endif

// What a run checks against the ID buffer: every truly visible object each frame, or, for a
// camera that does not wait for its answers, every object truly visible three frames running.
enum class Truth { kNone, kEveryFrame, kThreeFramesRunning };

// Filled by position in the tests, so the field order matters. The properties go to setProperties
// unchanged; 0x1 serves below as the frustum-only baseline, and 0x7 marks the runs that do not
// wait for answers.
struct FrameRun {
    u32 properties;
    AnswerPolicy policy;
    int frames;
    Truth truth;
};

// The three per-frame vectors grow together, one entry a frame, and only under Truth::kEveryFrame;
// the other modes leave them empty. framesDone counts in all modes, as it is raised before the
// mode is looked at.
struct Outcome {
    int falseNegatives = 0;
    int framesDone = 0;
    std::vector<int> reportedPerFrame;
    std::vector<int> visiblePerFrame;
    std::vector<int> queriesPerFrame;
    std::string firstMiss;
};

Outcome runFrames(const std::vector<HarnessBox>& boxes, const Path& path, const FrameRun& run,
                  LibraryDefs::MatrixFormat format = LibraryDefs::ROW_MAJOR) {
    Outcome outcome;
    // Reseeded for each run, so that what is drawn from this generator does not depend on the runs
    // before it.
    g_random.seed(7);
    QZ::Library::init(format, nullptr);
    {
        // The inner block makes the host, scene and services go away before Library::exit. The
        // same format has to reach init, the scene, the host and the camera matrix, or they would
        // read one matrix in different layouts.
        HarnessGraphicsServices services;
        HarnessScene scene(boxes, format);
        RasterCommander host(services, boxes, format, run.policy);
        QZ::Camera* camera = QZ::Camera::create();
        camera->setProperties(run.properties);
        camera->setFrustum(harnessFrustum(0.7f, 0.5f, 1000.0f));
        camera->setCell(scene.cell());
        std::vector<uint8_t> lastTruth, truthBefore;
        for (int frame = 0; frame < run.frames; ++frame) {
            // A new watchdog each frame makes the 20 seconds a limit for one frame, not for the
            // whole run.
            KavroTest::Watchdog watchdog("one end-to-end frame", std::chrono::seconds(20));
            const Pose pose = path(frame);
            // Set before the request, so that this frame's traversal uses this frame's pose.
            camera->setCameraToCellMatrix(harnessCameraToCell(pose.eye, pose.forward, format));
            camera->resolveVisibility();
            camera->processVisibility(&host);
            ++outcome.framesDone;
            if (run.truth == Truth::kNone)
                continue;
            if (run.truth == Truth::kThreeFramesRunning) {
                const std::vector<uint8_t>& truth = host.trulyVisibleLastFrame();
                // truthBefore is still empty in frames 0 and 1, so checking starts at frame 2,
                // when both histories are filled. A box visible in frames 4, 5 and 6 must be
                // reported in 6; one visible in 5 and 6 alone is not counted.
                for (size_t i = 0; i < boxes.size() && !truthBefore.empty(); ++i) {
                    if (truth[i] && lastTruth[i] && truthBefore[i] && host.reported()[i] == 0) {
                        if (outcome.firstMiss.empty())
                            outcome.firstMiss = "frame " + std::to_string(frame) + " box " + std::to_string(i);
                        ++outcome.falseNegatives;
                    }
                }
                // The older history is moved on first; the other way round both would hold the
                // current frame. They are copies, because truth refers to the host's own buffer,
                // which the next frame renews.
                truthBefore = lastTruth;
                lastTruth = truth;
                continue;
            }
            const std::vector<int> missed = host.falseNegatives();
            if (!missed.empty() && outcome.firstMiss.empty())
                outcome.firstMiss = "frame " + std::to_string(frame) + " box " + std::to_string(missed[0]);
            outcome.falseNegatives += int(missed.size());
            int reported = 0, visible = 0;
            for (size_t i = 0; i < boxes.size(); ++i) {
                // Counts boxes, not reports: a box reported twice in a frame adds one.
                reported += host.reported()[i] > 0;
                visible += host.trulyVisibleLastFrame()[i];
            }
            outcome.reportedPerFrame.push_back(reported);
            outcome.visiblePerFrame.push_back(visible);
            outcome.queriesPerFrame.push_back(host.queriesLastFrame());
        }
        // The camera is a raw handle, so it is detached from the cell and released by hand while
        // the scene still exists.
        camera->setCell(nullptr);
        camera->release();
    }
    QZ::Library::exit();
    return outcome;
}

TEST(TraversalEndToEndThreads, NoVisibleObjectIsMissedOnCameraPaths) {
    const std::vector<HarnessBox> city = harnessCity(4, 21);
    const std::vector<HarnessBox> field = harnessField(300, 100.0f, 5);
    const FrameRun runs[] = {
        {0x1, AnswerPolicy::AtOnce, 160 / kFrameShare, Truth::kEveryFrame},
        {0x3, AnswerPolicy::AtOnce, 160 / kFrameShare, Truth::kEveryFrame},
        {0x3, AnswerPolicy::WhenWaitedFor, 160 / kFrameShare, Truth::kEveryFrame},
        {0x3, AnswerPolicy::AfterPolls, 160 / kFrameShare, Truth::kEveryFrame},
        // Without waiting, answers come a request later: an object is seen late.
        {0x7, AnswerPolicy::AtOnce, 160 / kFrameShare, Truth::kThreeFramesRunning},
        {0x7, AnswerPolicy::AfterPolls, 160 / kFrameShare, Truth::kThreeFramesRunning},
        {0x3, AnswerPolicy::Never, 40 / kFrameShare, Truth::kNone},
        {0x7, AnswerPolicy::Never, 40 / kFrameShare, Truth::kNone},
    };
    int frames = 0;
    for (const FrameRun& run : runs)
        for (int scene = 0; scene < 2; ++scene) {
            SCOPED_TRACE(testing::Message() << "properties " << run.properties << ", policy " << int(run.policy)
                                            << (scene ? ", field" : ", city"));
            const Outcome o = runFrames(scene ? field : city, scene ? Path(fieldPath) : Path(cityPath), run);
            EXPECT_EQ(o.framesDone, run.frames);
            EXPECT_EQ(o.falseNegatives, 0) << o.firstMiss;
            frames += o.framesDone;
        }
    // The table gives 12 runs of 160 frames and 4 of 40, 2080 in all, or 208 at a tenth. Losing
    // one 160-frame row would take away 320 and fail this check.
    EXPECT_GE(frames, 2000 / kFrameShare);
}

TEST(TraversalEndToEndThreads, AStillCameraDrawsCloseToOnlyWhatIsVisible) {
    const std::vector<HarnessBox> boxes = harnessWallAndCrowd(200);
    const Path still = [](int) { return Pose{Vector3(0, 16, 0), Vector3(0, -0.6f, 1)}; };
    // Same boxes, pose and frame count as the run below, so that both can be compared frame by
    // frame with the same index.
    const Outcome frustumOnly = runFrames(boxes, still, {0x1, AnswerPolicy::AtOnce, 6, Truth::kEveryFrame});
    const Outcome o = runFrames(boxes, still, {0x3, AnswerPolicy::AtOnce, 6, Truth::kEveryFrame});
    EXPECT_EQ(o.falseNegatives, 0) << o.firstMiss;
    for (size_t f = 0; f < o.reportedPerFrame.size(); ++f) {
        SCOPED_TRACE(testing::Message() << "frame " << f << ": reported " << o.reportedPerFrame[f] << ", visible "
                                        << o.visiblePerFrame[f] << ", queries " << o.queriesPerFrame[f]
                                        << ", in the frustum " << frustumOnly.reportedPerFrame[f]);
        // The camera is new and has no earlier frames to draw on, so the first two frames are not
        // held to the limits.
        if (f < 2)
            continue;
        // With 100 boxes visible, up to 125 may be reported. The query limit divides whole
        // numbers: 200 boxes in the frustum allow at most 49 queries.
        EXPECT_LE(double(o.reportedPerFrame[f]), 1.25 * double(o.visiblePerFrame[f]));
        EXPECT_LT(o.queriesPerFrame[f], frustumOnly.reportedPerFrame[f] / 4);
    }
    // Half the crowd is behind the wall.
    EXPECT_GT(double(frustumOnly.reportedPerFrame.back()), 1.5 * double(o.reportedPerFrame.back()));
}

} // namespace
