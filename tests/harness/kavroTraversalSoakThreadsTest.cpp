// Several cameras with changing settings through the public interface, each stepped by its
// own raster host: every frame completes, and cameras that do not wait for answers still
// show an object that stays visible within two frames of its appearing.
#include "kavroHarnessCamera.hpp"
#include "kavroHarnessScene.hpp"
#include "kavroRandom.hpp"
#include "kavroRasterCommander.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace {

using namespace Kavro;
using QZ::LibraryDefs;

struct HostedCamera {
    HostedCamera(const std::vector<HarnessBox>& boxes, AnswerPolicy policy, QZ::Cell* cell)
        : host(services, boxes, LibraryDefs::ROW_MAJOR, policy) {
        camera = QZ::Camera::create();
        camera->setFrustum(harnessFrustum(0.7f, 0.5f, 1000.0f));
        camera->setCell(cell);
    }
    ~HostedCamera() {
        camera->setCell(nullptr);
        camera->release();
    }
    void frame(const Vector3& eye, const Vector3& forward) {
        camera->setCameraToCellMatrix(harnessCameraToCell(eye, forward, LibraryDefs::ROW_MAJOR));
        camera->resolveVisibility();
        camera->processVisibility(&host);
    }

    HarnessGraphicsServices services;
    RasterCommander host;
    QZ::Camera* camera = nullptr;
};

Vector3 orbit(f32 angle, f32 radius, f32 height) {
    return Vector3(40.0f + radius * std::cos(angle), height, 40.0f + radius * std::sin(angle));
}

TEST(TraversalSoakThreads, FourCamerasWithRandomSettingsFinishEveryFrame) {
    const std::vector<HarnessBox> boxes = harnessCity(2, 9);
    g_random.seed(3);
    QZ::Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    {
        HarnessScene scene(boxes, LibraryDefs::ROW_MAJOR);
        const AnswerPolicy policies[4] = {AnswerPolicy::AtOnce, AnswerPolicy::WhenWaitedFor, AnswerPolicy::AfterPolls,
                                          AnswerPolicy::Never};
        std::vector<std::unique_ptr<HostedCamera>> cameras;
        for (AnswerPolicy policy : policies)
            cameras.push_back(std::make_unique<HostedCamera>(boxes, policy, scene.cell()));
        const u32 properties[] = {0x1, 0x3, 0x7, 0x23, 0x43, 0x83, 0xB, 0x0};
        Random random;
        random.seed(17);
        for (int frame = 0; frame < 500; ++frame) {
            KavroTest::Watchdog watchdog("one soak frame", std::chrono::seconds(20));
            HostedCamera& c = *cameras[random.next() % 4];
            if (random.next() % 8 == 0)
                c.camera->setProperties(properties[random.next() % 8]);
            if (random.next() % 16 == 0)
                c.camera->setBitmask(random.next() % 4 == 0 ? 0x0F : 0xFFFFFFFF);
            const f32 angle = f32(random.next() % 628) * 0.01f;
            c.frame(orbit(angle, 50.0f + f32(random.next() % 40), 1.7f + f32(random.next() % 30)),
                    Vector3(std::sin(angle), -0.2f, -std::cos(angle)));
            ASSERT_EQ(c.host.unknownReports(), 0);
        }
    }
    QZ::Library::exit();
}

TEST(TraversalSoakThreads, TwoCamerasThatDoNotWaitShowObjectsAtMostTwoFramesLate) {
    const std::vector<HarnessBox> boxes = harnessCity(2, 4);
    g_random.seed(5);
    QZ::Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    {
        HarnessScene scene(boxes, LibraryDefs::ROW_MAJOR);
        HostedCamera a(boxes, AnswerPolicy::AfterPolls, scene.cell());
        HostedCamera b(boxes, AnswerPolicy::AfterPolls, scene.cell());
        a.camera->setProperties(0x7);
        b.camera->setProperties(0x7);
        HostedCamera* cameras[2] = {&a, &b};
        std::vector<uint8_t> lastTruth[2];
        std::vector<uint8_t> truthBefore[2];
        int late = 0, twoLate = 0;
        for (int frame = 0; frame < 200; ++frame) {
            KavroTest::Watchdog watchdog("one frame of two cameras", std::chrono::seconds(20));
            const int k = frame % 2;
            HostedCamera& c = *cameras[k];
            const f32 angle = f32(frame / 2) * 0.01f + f32(k) * 3.0f;
            c.frame(orbit(angle, 70.0f, 2.0f), Vector3(-std::cos(angle), -0.05f, -std::sin(angle)));
            const std::vector<uint8_t>& truth = c.host.trulyVisibleLastFrame();
            if (!truthBefore[k].empty())
                for (size_t i = 0; i < boxes.size(); ++i)
                    if (truth[i] && lastTruth[k][i] && c.host.reported()[i] == 0) {
                        ++late;
                        twoLate += truthBefore[k][i];
                    }
            truthBefore[k] = lastTruth[k];
            lastTruth[k] = truth;
        }
        // A hidden object is seen a frame late, its answer coming with the next request; one
        // in a leaf that was hidden two: the leaf's answer comes with the next request, which
        // enters it and asks for the object's own answer, which comes with the one after.
        EXPECT_EQ(twoLate, 0) << late << " objects visible two frames in a row were not reported in the second";
        EXPECT_LT(late, 40);
    }
    QZ::Library::exit();
}

} // namespace
