// An idle library costs no CPU: after a burst of setters, a visibility request and the
// finish barrier, every library thread and the host wait blocked, none spins, so the
// process's CPU time over an idle second stays near zero.
#include "kavro.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <chrono>
#include <thread>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

double processCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) * 1e-6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

TEST(IdleLibrary, AnIdleSecondCostsNoCpu) {
    KavroTest::Watchdog watchdog("the idle library", std::chrono::seconds(60));
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Camera* camera = Camera::create();
    OBBModel* model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    Object* object = Object::create(model);
    Matrix4x4 m;
    for (int i = 0; i < 1000; ++i) {
        for (int k = 0; k < 16; ++k)
            m.m[k] = (k % 5 == 0) ? 1.0f : 0.0f;
        m.m[3] = float(i);
        object->setObjectToCellMatrix(m);
    }
    camera->resolveVisibility();
    camera->processVisibility(nullptr);
    ASSERT_EQ(Library::textCommand(nullptr, "finish_api_commands"), 0);

    const double before = processCpuSeconds();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const double idle = processCpuSeconds() - before;
    // A thread that kept spinning would take a whole second; blocked ones take none.
    // The bound leaves room for a spin or two of a few microseconds and for sanitizers.
    EXPECT_LT(idle, 0.05) << "CPU seconds spent over one idle second";

    object->release();
    model->release();
    camera->release();
    Library::exit();
}

} // namespace
