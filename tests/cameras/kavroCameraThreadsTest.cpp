// Cameras created, set up, moved between cells and released by several host threads at
// once, while the worker applies their settings and the object store's changes reach every
// camera's history: every camera is built, and none is left.
#include "kavroHandleAccess.hpp"
#include "kavroImpCamera.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroWatchdog.hpp"
#include "kavroWrapper.hpp"
#include "kavro.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Kavro;

namespace {

TEST(CameraThreads, HostThreadsCreateAndReleaseCamerasTogether) {
    KavroTest::Watchdog watchdog("camera creation on four host threads", std::chrono::seconds(60));
    QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
    QZ::Cell* cells[2] = {QZ::Cell::create(), QZ::Cell::create()};
    QZ::OBBModel* model = QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    finishAPICommands();

    constexpr i32 kThreads = 4, kCameras = 25;
    std::atomic<i32> created{0};
    std::vector<std::thread> threads;
    for (i32 t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            std::vector<QZ::Object*> objects;
            for (i32 i = 0; i < kCameras; ++i) {
                QZ::Camera* camera = QZ::Camera::create();
                created += camera != nullptr;
                camera->setFrustum(Frustum{-1, 1, 1, -1, 1, 100, 0});
                camera->setBitmask(1u << (i % 4));
                camera->setCell(cells[i % 2]);
                // Objects come and go meanwhile, so slots are added and reused under the cameras.
                objects.push_back(QZ::Object::create(model));
                objects.back()->setBitmask(0xF0);
                if (i % 3 == 2) {
                    objects.front()->release();
                    objects.erase(objects.begin());
                }
                camera->setCell(nullptr);
                camera->release();
            }
            for (QZ::Object* o : objects)
                o->release();
        });
    for (std::thread& t : threads)
        t.join();
    finishAPICommands();

    EXPECT_EQ(created.load(), kThreads * kCameras);
    EXPECT_EQ(liveCount(kLiveCameras), 0u);
    EXPECT_EQ(ImpCamera::cameraList(), nullptr);
    EXPECT_EQ(liveCount(kLiveObjects), 0u);
    for (QZ::Cell* c : cells)
        c->release();
    model->release();
    finishAPICommands();
    QZ::Library::exit();
}

} // namespace
