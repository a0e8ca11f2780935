// A flight through a city of rooms and doors, through the public interface against the
// software-rasteriser host, with the cell's Tome as a filter before occlusion queries and
// as the only test: no object that owns pixels of the ID buffer may go unreported.
#include "kavroDoorCity.hpp"
#include "kavroHarnessCamera.hpp"
#include "kavroRandom.hpp"
#include "kavroRasterCommander.hpp"
#include "kavroTomeValidator.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

namespace {

using namespace Kavro;
using QZ::LibraryDefs;

constexpr i32 kCellsX = 8;
constexpr i32 kCellsY = 4;
constexpr u32 kObjects = 240;

#ifdef KAVRO_ENABLE_ASSERTS
constexpr i32 kStations = 2;
constexpr i32 kFramesPerStation = 8;
#else
constexpr i32 kStations = 8;
constexpr i32 kFramesPerStation = 16;
#endif

struct Pose {
    Vector3 eye;
    Vector3 forward;
};

// Stations in random cells; at each the eye circles well inside its cell (the near
// rectangle never reaches a wall) and turns a full circle, tilting a little.
std::vector<Pose> flight(const Test::PortalGrid& plan, u32 seed) {
    std::mt19937 r(seed);
    auto uniform = [&](f64 lo, f64 hi) { return f32(lo + (hi - lo) * (r() / 4294967296.0)); };
    std::vector<Pose> poses;
    for (i32 s = 0; s < kStations; ++s) {
        const i32 cell = i32(r() % u32(plan.nx * plan.ny));
        i32 i, j;
        plan.cellCoords(cell, i, j);
        const f32 cx = f32(i * plan.size) + uniform(2.5, 7.5), cy = f32(j * plan.size) + uniform(2.5, 7.5);
        const f32 z = uniform(1.2, 2.8), turn = uniform(0.0, 6.2832);
        for (i32 f = 0; f < kFramesPerStation; ++f) {
            const f32 a = 6.2832f * f32(f) / f32(kFramesPerStation);
            const Vector3 eye(cx + std::cos(a), cy + std::sin(a), z);
            const f32 yaw = turn + a;
            poses.push_back({eye, Vector3(std::cos(yaw), std::sin(yaw), 0.15f * std::sin(3.0f * a))});
        }
    }
    return poses;
}

struct Outcome {
    int falseNegatives = 0;
    int visibleObjects = 0;      // truly visible objects of the plan, summed over frames
    int outsideTheirRow = 0;     // of those, not in the row of the eye's cell (a fixture fault)
    f32 precompCulled = 0.0f;
    std::string firstMiss;
};

Outcome fly(DoorCity& city, const std::vector<Pose>& poses, u32 properties) {
    Outcome outcome;
    const Vector3 up(0.0f, 0.0f, 1.0f);
    g_random.seed(7);
    QZ::Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    QZ::Library::resetStatistics();
    {
        HarnessGraphicsServices services;
        HarnessScene scene(city.boxes, LibraryDefs::ROW_MAJOR);
        for (size_t i = 0; i < city.tomeIds.size(); ++i)
            if (city.tomeIds[i])
                scene.objects()[i]->setTomeID(city.tomeIds[i]);
        scene.cell()->setTome(city.tome.tome());
        RasterCommander host(services, city.boxes, LibraryDefs::ROW_MAJOR, AnswerPolicy::AtOnce);
        QZ::Camera* camera = QZ::Camera::create();
        camera->setProperties(properties);
        camera->setFrustum(harnessFrustum(0.7f, 0.5f, 1000.0f));
        camera->setCell(scene.cell());
        for (size_t frame = 0; frame < poses.size(); ++frame) {
            KavroTest::Watchdog watchdog("one frame in the city of rooms", std::chrono::seconds(20));
            const Pose& pose = poses[frame];
            camera->setCameraToCellMatrix(harnessCameraToCell(pose.eye, pose.forward, LibraryDefs::ROW_MAJOR, up));
            camera->resolveVisibility();
            camera->processVisibility(&host);
            const std::vector<int> missed = host.falseNegatives();
            if (!missed.empty() && outcome.firstMiss.empty())
                outcome.firstMiss = "frame " + std::to_string(frame) + " box " + std::to_string(missed[0]);
            outcome.falseNegatives += int(missed.size());
            const f64 eye[3] = {pose.eye.x, pose.eye.y, pose.eye.z};
            const std::vector<u8> sight = cellsInSight(city.plan, city.plan.cellAt(eye));
            for (size_t k = 0; k < city.plan.objects.size(); ++k) {
                if (!host.trulyVisibleLastFrame()[k])
                    continue;
                ++outcome.visibleObjects;
                bool inRow = false;
                for (i32 c = 0; c < i32(sight.size()); ++c)
                    inRow = inRow || (sight[size_t(c)] && city.plan.objectInCell(city.plan.objects[k], c));
                outcome.outsideTheirRow += !inRow;
            }
        }
        camera->setCell(nullptr);
        camera->release();
        scene.cell()->setTome(nullptr);
        outcome.precompCulled = QZ::Library::getStatistic(LibraryDefs::STAT_OBSPRECOMPCULLED);
    }
    QZ::Library::exit();
    return outcome;
}

TEST(PrecompCityThreads, NoVisibleObjectIsMissedWithTheTomeAsAFilterOrAlone) {
    DoorCity city = makeDoorCity(29, kCellsX, kCellsY, kObjects);
    ASSERT_EQ(Runtime::validateTomeStructure(city.tome.tome()), Runtime::TOME_OK);
    const std::vector<Pose> poses = flight(city.plan, 3);
    struct Run {
        u32 properties;
        const char* what;
    };
    const Run runs[] = {{0x3 | 0x100, "portals as a filter"}, {0x3 | 0x10, "PVS as a filter"},
                        {0x1 | 0x400, "portals alone"},       {0x1 | 0x200, "PVS alone"},
                        {0x3, "occlusion alone"}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        const Outcome o = fly(city, poses, run.properties);
        EXPECT_EQ(o.falseNegatives, 0) << o.firstMiss;
        // The ground truth sees a fair part of the city, all of it inside the rows.
        EXPECT_GT(o.visibleObjects, int(poses.size()) * 3);
        EXPECT_EQ(o.outsideTheirRow, 0);
        if (run.properties & 0x710) {
            EXPECT_GT(o.precompCulled, 0.0f) << "the Tome culled nothing";
        }
    }
}

} // namespace
