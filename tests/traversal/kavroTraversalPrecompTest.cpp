// The precomputed-only mode on one hand-built request: which mapped and unmatched objects
// are reported, indices the map does not cover, and the query object's lifetime; the query
// over boxes standing for unmatched objects.
#include "kavroCameraTransform.hpp"
#include "kavroCommandWriting.hpp"
#include "kavroPrecompQueryData.hpp"
#include "kavroQuery.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroTraversalRunner.hpp"
// After the runner: the Tome builder names the runtime's own vectors in the same namespace.
#include "kavroTomeScenes.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

constexpr u32 kPvsOnly = 0x2000000;

TEST(TraversalPrecompTest, OnlyShownObjectsOfTheListAndTheUnmatchedAreReported) {
    KavroTest::Watchdog watchdog("precomputed-only requests", std::chrono::seconds(30));
    TomeBytes tome = buildTome(makeT1());
    const Runtime::TomeData* data = tome.tome()->getData();
    std::vector<const Runtime::TomeTile*> tiles{tome.tome()->getTile(i32(data->mapTileIndex(0, 0)))};
    TraversalRunner run;
    WalkScene& scene = run.scene;
    scene.addNode(AABB{{-50, -50, -50}, 0, {50, 50, 50}, 0});
    enum { kShown, kBitmaskHidden, kUnmatched, kFreeUnmatched, kUnmatchedWithIndex, kElsewhere, kCount };
    for (i32 i = 0; i < kCount; ++i)
        scene.addObject(Kavro::Vector3(5, 5, 5));
    scene.entry(kBitmaskHidden).set(CameraObjectEntry::kHiddenByBitmask, true);
    scene.record(kFreeUnmatched).set(kObjectFree);
    scene.record(kUnmatchedWithIndex).tomeObjectIndex = 0;
    const std::vector<i32> unmatched{kUnmatched, kFreeUnmatched, kUnmatchedWithIndex};

    struct Case {
        const char* what;
        std::vector<i32> map;
        std::set<uintptr_t> reported;
    };
    auto p = [](i32 o) { return WalkScene::pointerOf(o); };
    // From cell 1 the data lists both of its objects.
    const Case cases[] = {
        {"both mapped, one hidden by the bitmask", {kShown, kBitmaskHidden}, {p(kShown), p(kUnmatched)}},
        {"an entry of -1 is skipped", {-1, kShown}, {p(kShown), p(kUnmatched)}},
        {"an index past the map is skipped", {kShown}, {p(kShown), p(kUnmatched)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<u32> objects(2, 0xDEADu);
        const PrecompQueryData record{data, tiles.data(), nullptr, c.map.data(), i32(c.map.size()),
                                      objects.data(), i32(objects.size()), unmatched.data(), i32(unmatched.size())};
        RequestImage r = run.request(kPvsOnly, Kavro::Vector3(7.5f, 5, 0.5f));
        r.viewer.frustum = {-3, 3, 3, -3, 1, 1000, 0};
        r.precomp = const_cast<PrecompQueryData*>(&record);
        const RequestOutput out = run.run(r);
        EXPECT_EQ(std::set<uintptr_t>(out.reported.begin(), out.reported.end()), c.reported);
        EXPECT_EQ(out.reported.size(), c.reported.size()) << "each once";
        EXPECT_TRUE(out.queries.empty());
        EXPECT_TRUE(run.m_traversal->hasQueryObject());
    }
    // A request without a mode gives the query object up.
    RequestImage plain = run.request(0);
    run.run(plain);
    EXPECT_FALSE(run.m_traversal->hasQueryObject());
}

// Boxes b stand for the unmatched objects b + offset: those of the boxes the data finds
// visible are reported, every box's when the query fails, none past the list.
TEST(TraversalPrecompTest, TheBoxQueryReportsTheUnmatchedObjectsOfVisibleBoxes) {
    KavroTest::Watchdog watchdog("box queries", std::chrono::seconds(30));
    TomeBytes tome = buildTome(makeT1());
    const Runtime::TomeData* data = tome.tome()->getData();
    std::vector<const Runtime::TomeTile*> tiles{tome.tome()->getTile(i32(data->mapTileIndex(0, 0)))};
    TraversalRunner run;
    run.scene.addNode(AABB{{-50, -50, -50}, 0, {50, 50, 50}, 0});
    for (i32 i = 0; i < 3; ++i)
        run.scene.addObject(Kavro::Vector3(5, 5, 5));
    const std::vector<i32> unmatched{0, 1, 2};
    const std::vector<i32> map{-1, -1};
    std::vector<u32> objects(2, 0);
    const PrecompQueryData record{data, tiles.data(), nullptr, map.data(), i32(map.size()),
                                  objects.data(), i32(objects.size()), unmatched.data(), i32(unmatched.size())};

    auto p = [](i32 o) { return WalkScene::pointerOf(o); };
    struct Case {
        const char* what;
        u32 method;
        f32 eyeZ;
        i32 offset;
        i32 result;
        std::set<uintptr_t> reported;
    };
    // The eye in cell 1 looks along +z: box 0 lies ahead of it, box 1 behind it. From below
    // the data the portals fail.
    const Case cases[] = {
        {"PVS: the box ahead", Runtime::METHOD_PVS, 0.5f, 1, 1, {p(1)}},
        {"portals: the box ahead", Runtime::METHOD_PORTALS, 0.5f, 0, 1, {p(0)}},
        {"a failed query reports every box", Runtime::METHOD_PORTALS, -5.0f, 1, Runtime::ERROR_OUTSIDE, {p(1), p(2)}},
        {"no object past the list", Runtime::METHOD_PORTALS, -5.0f, 2, Runtime::ERROR_OUTSIDE, {p(2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Runtime::QueryBox boxes[2] = {{{6, 4, 4}, {9, 6, 6}, 0, 0}, {{6, 4, 0}, {9, 6, 0.2f}, 0, 0}};
        Runtime::Matrix4x4 cameraToCell = Runtime::Matrix4x4::identity();
        cameraToCell.m[3] = 7.5f;
        cameraToCell.m[7] = 5.0f;
        cameraToCell.m[11] = c.eyeZ;
        const Runtime::CameraTransform camera(cameraToCell, Frustum{-3, 3, 3, -3, 1, 1000, 0}, 1);
        RequestImage r = run.request(0, Kavro::Vector3(7.5f, 5, c.eyeZ));
        r.precomp = const_cast<PrecompQueryData*>(&record);
        i32 result = -1;
        const RequestOutput out = run.run(r, nullptr, [&](Traversal& t, DataStreamReader& request) {
            t.beginRequest(request);
            t.writeCommand(kHeaderFrameBegin, 0, 0, 0, true);
            t.beginFrame();
            result = t.queryPrecompBoxes(camera, c.method, boxes, 2, c.offset);
            t.flushVisible();
            t.sendStatistics();
            t.endRequest();
        });
        EXPECT_EQ(result, c.result);
        EXPECT_EQ(std::set<uintptr_t>(out.reported.begin(), out.reported.end()), c.reported);
        EXPECT_EQ(out.reported.size(), c.reported.size()) << "each once";
    }
}

} // namespace
