// The traversal's precomputed-data modes through the public interface: the data as the whole
// answer (PVS rows, portals), the data as a filter before occlusion queries, and data that is
// refused, removed or rebound while a camera runs. The host answers every query "visible".
#include "kavroFakeCommander.hpp"
#include "kavroHarnessCamera.hpp"
#include "kavroHarnessScene.hpp"
#include "kavroPrecompScenes.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <set>
#include <thread>

namespace {

using namespace Kavro;
using namespace KavroTest;
using Kavro::Test::TomeBytes;
using Kavro::Test::TomeWorld;
using Defs = QZ::LibraryDefs;

// Each frame's properties are kWalk, alone or combined with one of the four mode bits below.
constexpr u32 kWalk = 0x3;
constexpr u32 kPvsFilter = 0x10;
constexpr u32 kPortalFilter = 0x100;
constexpr u32 kPvsOnly = 0x200;
constexpr u32 kPortalsOnly = 0x400;
// Marks an object without a counterpart in the data: build() then sets no id on it.
constexpr u32 kNoId = 0xFFFFFFFFu;

// [0,10]^3 split at x = 5: from cell 0 the rows see data object 0 (id 1001), from cell 1
// both (1001, 1002); one portal over the whole face.
TomeBytes rowsTome() { return Kavro::Test::buildTome(Kavro::Test::makeT1()); }

// Two rooms split at x = 5 with a door y, z in [4, 6]: data object 0 (id 2001) in room 1
// in line with the door, data object 1 (id 2002) in room 1 behind the wall.
TomeBytes doorTome() {
    TomeWorld w = Kavro::Test::makeT1();
    // The world starts with a portal over the whole face; left in place, it would let the view
    // through the wall.
    for (auto& cell : w.tiles[0].cells)
        cell.portals.clear();
    Kavro::Test::addPortalPair(w.tiles[0], 0, 0, 1, 0, 5.0f, Kavro::Test::WorldBox{{0, 4, 4}, {10, 6, 6}});
    w.tiles[0].cells[0].objects = {};
    w.tiles[0].cells[1].objects = {0, 1};
    // Both rows list both objects, so the rows hide nothing and only the door can rule out data
    // object 1.
    w.tiles[0].rowObjects = {{0, 1}, {0, 1}};
    // From the eye at (2, 5, 5) the door's edge at y = 4 is 1 off the axis at distance 3, so at x
    // = 8 the view reaches down to y = 5 - 6/3 = 3. Id 2002 ends at y = 1.5 and stays hidden; id
    // 2001 spans 4.5 to 5.5 and is seen.
    w.objects = {{2001, {7, 4.5f, 4.5f}, {8, 5.5f, 5.5f}}, {2002, {7, 0.5f, 0.5f}, {8, 1.5f, 1.5f}}};
    return Kavro::Test::buildTome(w);
}

struct SceneObject {
    HarnessBox box;
    u32 tomeId;
    bool alwaysVisible = false;
};

// The rows world's objects: 0 and 1 carry the data's ids, 2 has none, 3 is always visible
// (far away), 4 has an id the data does not know.
std::vector<SceneObject> rowsObjects() {
    // The position in this list is the object's number in the expected sets. Boxes are given as
    // centre and half extents.
    return {{axisAlignedBox(Vector3(2.5f, 5, 5), Vector3(1.5f, 1, 1)), 1001},
            {axisAlignedBox(Vector3(7.5f, 5, 5), Vector3(1.5f, 1, 1)), 1002},
            {axisAlignedBox(Vector3(2.5f, 2, 7), Vector3(0.3f, 0.3f, 0.3f)), kNoId},
            {axisAlignedBox(Vector3(50, 50, 50), Vector3(1, 1, 1)), kNoId, true},
            {axisAlignedBox(Vector3(7.5f, 2, 7), Vector3(0.3f, 0.3f, 0.3f)), 555}};
}

std::vector<SceneObject> doorObjects() {
    return {{axisAlignedBox(Vector3(7.5f, 5, 5), Vector3(0.5f, 0.5f, 0.5f)), 2001},
            {axisAlignedBox(Vector3(7.5f, 1, 1), Vector3(0.5f, 0.5f, 0.5f)), 2002}};
}

// Holds one scene and one camera at a time. A test calls build(), binds data to the cell, then
// calls frame() and reads m_host for the queries that frame made.
class PrecompModesTest : public testing::Test {
protected:
    void SetUp() override { QZ::Library::init(Defs::ROW_MAJOR, nullptr); }
    void TearDown() override {
        // The camera lets go of the cell before the scene goes, and both go before the library
        // exits; left to the fixture's destructor, the scene would outlive the library. The camera
        // is null if build() never ran.
        if (m_camera) {
            m_camera->setCell(nullptr);
            m_camera->release();
        }
        m_scene.reset();
        QZ::Library::exit();
    }

    // Overwrites m_camera without releasing it, so a test that builds twice must release the old
    // camera first.
    void build(const std::vector<SceneObject>& objects) {
        m_boxes.clear();
        for (const SceneObject& o : objects)
            m_boxes.push_back(o.box);
        m_scene = std::make_unique<HarnessScene>(m_boxes, Defs::ROW_MAJOR);
        // Scene object i comes from box i, which ties ids, flags, m_boxes and the reported numbers
        // together.
        for (size_t i = 0; i < objects.size(); ++i) {
            QZ::Object* object = m_scene->objects()[i];
            if (objects[i].tomeId != kNoId)
                object->setTomeID(objects[i].tomeId);
            object->set(QZ::Object::ALWAYS_VISIBLE, objects[i].alwaysVisible);
        }
        m_camera = QZ::Camera::create();
        m_camera->setCell(m_scene->cell());
        m_camera->setFrustum(harnessFrustum(1.2f, 0.1f, 100.0f));
    }

    // One frame from the eye along forward: the objects reported.
    std::set<int> frame(Vector3 eye, Vector3 forward, u32 properties) {
        // The limit covers this frame alone; the rebinding test runs a longer one around all its
        // frames.
        KavroTest::Watchdog watchdog("a frame with precomputed data", std::chrono::seconds(20));
        m_camera->setProperties(properties);
        m_camera->setCameraToCellMatrix(harnessCameraToCell(eye, forward, Defs::ROW_MAJOR));
        // Cleared before the frame and not after it, so callers can still inspect this frame's
        // queries.
        m_host.objects.clear();
        m_host.queries.clear();
        m_camera->resolveVisibility();
        m_camera->processVisibility(&m_host);
        // A set drops order and repeats: tests compare which objects came, not how often.
        std::set<int> out;
        for (const ObjectCopy& o : m_host.objects)
            out.insert(m_scene->indexOf(o.userPointer));
        return out;
    }
    // A running total over all frames, so tests compare the difference across one frame.
    static float culledSoFar() { return QZ::Library::getStatistic(Defs::STAT_OBSPRECOMPCULLED); }

    std::vector<HarnessBox> m_boxes;
    std::unique_ptr<HarnessScene> m_scene;
    QZ::Camera* m_camera = nullptr;
    // Declared before m_host, which takes its address, so it is built first and destroyed last.
    FakeGraphicsServices m_services{1000};
    FakeCommander m_host{&m_services};
};

TEST_F(PrecompModesTest, PvsOnlyReportsTheLeafRowInTheFrustumAndNeverQueries) {
    TomeBytes tome = rowsTome();
    build(rowsObjects());
    m_scene->cell()->setTome(tome.tome());
    const float queriesBefore = QZ::Library::getStatistic(Defs::STAT_OCCLUSIONQUERIESISSUED);
    struct Case {
        const char* what;
        Vector3 eye, forward;
        std::set<int> reported;
        float culled;
    };
    // In cell 0 the row lacks data object 1, so one object is culled. Looking along -z, objects 0
    // and 1 are both behind the eye and count as 2, while 2 and 4 at z = 7 are reported although
    // they are behind it too: objects the data cannot match are not dropped in this mode.
    const Case cases[] = {
        {"cell 0 sees its row: data object 0", {2.5f, 5, 0.5f}, {0, 0, 1}, {0, 2, 3, 4}, 1},
        {"cell 1 sees both", {7.5f, 5, 0.5f}, {0, 0, 1}, {0, 1, 2, 3, 4}, 0},
        {"looking away, the unknown and always-visible objects stay", {2.5f, 5, 0.5f}, {0, 0, -1}, {2, 3, 4}, 2},
    };
    for (const Case& c : cases) {
        const float before = culledSoFar();
        EXPECT_EQ(frame(c.eye, c.forward, kWalk | kPvsOnly), c.reported) << c.what;
        EXPECT_TRUE(m_host.queries.empty()) << c.what;
        EXPECT_EQ(culledSoFar() - before, c.culled) << c.what;
    }
    EXPECT_EQ(QZ::Library::getStatistic(Defs::STAT_OCCLUSIONQUERIESISSUED), queriesBefore);
    // Unbound here because the bytes are a local of the test and are gone before TearDown releases
    // the cell.
    m_scene->cell()->setTome(nullptr);
}

TEST_F(PrecompModesTest, PortalsOnlySeeThroughTheDoorAndNotThroughTheWall) {
    TomeBytes tome = doorTome();
    build(doorObjects());
    m_scene->cell()->setTome(tome.tome());
    EXPECT_EQ(frame({2, 5, 5}, {1, 0, 0}, kWalk | kPortalsOnly), (std::set<int>{0}));
    // Both objects of this world have ids the data knows, so no unmatched object remains to be
    // reported.
    EXPECT_EQ(frame({2, 5, 5}, {-1, 0, 0}, kWalk | kPortalsOnly), (std::set<int>{})) << "after a half turn";
    EXPECT_TRUE(m_host.queries.empty());
    // Without the data the walk finds both.
    m_scene->cell()->setTome(nullptr);
    EXPECT_EQ(frame({2, 5, 5}, {1, 0, 0}, kWalk | kPortalsOnly), (std::set<int>{0, 1}));
}

// Whether some query box lies wholly inside the box grown by half a unit: a query of that
// object alone.
bool queried(const FakeCommander& host, const HarnessBox& box) {
    // Reads one component per axis, so it holds only for boxes whose axes follow x, y and z in
    // that order. Object 1 of the rows world gets half extents 2, 1.5, 1.5 and so y from 3.5 to
    // 6.5, which keeps out a query of object 4 at y = 2.
    const Vector3 half(std::fabs(box.axis[0].x) + 0.5f, std::fabs(box.axis[1].y) + 0.5f, std::fabs(box.axis[2].z) + 0.5f);
    for (const QueryCopy& q : host.queries) {
        // A query without vertices would otherwise pass as inside.
        bool inside = !q.vertices.empty();
        for (const Vector3& v : q.vertices)
            inside = inside && std::fabs(v.x - box.centre.x) <= half.x && std::fabs(v.y - box.centre.y) <= half.y &&
                     std::fabs(v.z - box.centre.z) <= half.z;
        if (inside)
            return true;
    }
    return false;
}

TEST_F(PrecompModesTest, TheFilterCullsWhatTheDataHidesBeforeAnyQuery) {
    TomeBytes rows = rowsTome();
    TomeBytes door = doorTome();
    struct Case {
        const char* what;
        bool doorWorld;
        u32 mode;
        Vector3 eye, forward;
        std::set<int> reported;
        float culledPerFrame;
    };
    const Case cases[] = {
        {"PVS at the eye in cell 0 culls data object 1", false, kPvsFilter, {2.5f, 5, 0.5f}, {0, 0, 1}, {0, 2, 3, 4}, 1},
        {"an eye outside every tile keeps the scene", false, kPvsFilter, {-5, 5, 5}, {1, 0, 0}, {0, 1, 2, 3, 4}, 0},
        {"portals cull the object behind the wall", true, kPortalFilter, {2, 5, 5}, {1, 0, 0}, {0}, 1},
        {"no filter", false, 0, {2.5f, 5, 0.5f}, {0, 0, 1}, {0, 1, 2, 3, 4}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The same order as in TearDown, needed before build() replaces both; the first case has
        // no camera yet.
        if (m_camera) {
            m_camera->setCell(nullptr);
            m_camera->release();
        }
        m_scene.reset();
        build(c.doorWorld ? doorObjects() : rowsObjects());
        m_scene->cell()->setTome(c.doorWorld ? door.tome() : rows.tome());
        // Later frames start with the history of the earlier ones, and the data must cull the same
        // objects each time.
        for (int f = 0; f < 3; ++f) {
            const float before = culledSoFar();
            EXPECT_EQ(frame(c.eye, c.forward, kWalk | c.mode), c.reported) << "frame " << f;
            EXPECT_EQ(culledSoFar() - before, c.culledPerFrame) << "frame " << f;
            // Data object 1 is scene object 1 in both worlds.
            if (c.culledPerFrame > 0) {
                EXPECT_FALSE(queried(m_host, m_boxes[1])) << "the culled object was queried, frame " << f;
            } else if (f == 0 && c.mode == 0) {
                // Shows that queried() can find such a query, so the false above means something.
                // Only frame 0 is checked: a new object is asked alone, while one seen before is
                // asked again only as the budget allows.
                EXPECT_TRUE(queried(m_host, m_boxes[1])) << "the check sees a query of the object";
            }
        }
        m_scene->cell()->setTome(nullptr);
    }
}

TEST_F(PrecompModesTest, RefusedOrRemovedDataAndOrthographicViewsGoAsWithoutData) {
    TomeBytes good = rowsTome();
    // The same world as the good data except for the gate id, so a different result can only come
    // from the refusal.
    TomeBytes gated = Kavro::Test::buildTome([] {
        TomeWorld w = Kavro::Test::makeT1();
        w.gateIds = {7};
        return w;
    }());
    build(rowsObjects());
    const Vector3 eye(2.5f, 5, 0.5f), forward(0, 0, 1);
    const std::set<int> without = frame(eye, forward, kWalk);
    // Every later comparison uses this set, so the test stops here if it is wrong.
    ASSERT_EQ(without, (std::set<int>{0, 1, 2, 3, 4}));
    for (u32 mode : {kPvsOnly, kPortalsOnly, kPvsFilter, kPortalFilter}) {
        m_scene->cell()->setTome(gated.tome());
        EXPECT_EQ(frame(eye, forward, kWalk | mode), without) << "refused data, mode " << mode;
        // No frame runs between binding and removal, so the next one must find nothing left of the
        // good data.
        m_scene->cell()->setTome(good.tome());
        m_scene->cell()->setTome(nullptr);
        EXPECT_EQ(frame(eye, forward, kWalk | mode), without) << "removed data, mode " << mode;
    }
    m_scene->cell()->setTome(good.tome());
    // Good data is bound, so only the kind of view can turn it off; if the row were applied from
    // cell 0, object 1 would be missing.
    Frustum ortho{-20, 20, 20, -20, 0.1f, 100, 1};
    m_camera->setFrustum(ortho);
    EXPECT_EQ(frame(eye, forward, kWalk | kPvsOnly), without) << "orthographic";
    m_scene->cell()->setTome(nullptr);
}

TEST_F(PrecompModesTest, RebindingWhileTheCameraRuns) {
    TomeBytes good = rowsTome();
    TomeBytes gated = Kavro::Test::buildTome([] {
        TomeWorld w = Kavro::Test::makeT1();
        w.gateIds = {7};
        return w;
    }());
    build(rowsObjects());
    KavroTest::Watchdog watchdog("rebinding while a camera runs", std::chrono::seconds(60));
    std::atomic<bool> stop{false};
    std::atomic<int> missed{0};
    std::atomic<int> frames{0};
    // Until the join, this thread alone uses the camera and m_host, while the test's own thread
    // only rebinds the cell. Misses are counted here and judged once after the join.
    std::thread host([&] {
        // Object 0 is visible in every mode and with or without data.
        const u32 modes[] = {kWalk | kPvsFilter, kWalk | kPvsOnly, kWalk | kPortalFilter, kWalk | kPortalsOnly};
        for (int f = 0; !stop.load(); ++f) {
            if (!frame({2.5f, 5, 0.5f}, {0, 0, 1}, modes[f % 4]).contains(0))
                ++missed;
            ++frames;
        }
    });
    // Goes on until both 60 rebinds and 40 frames are done. Three bindings turn against four
    // modes, so a mode is not tied to one binding; if the host thread hangs, the watchdog in
    // frame() ends the wait.
    for (int i = 0; i < 60 || frames.load() < 40; ++i) {
        m_scene->cell()->setTome(i % 3 == 0 ? good.tome() : i % 3 == 1 ? nullptr : gated.tome());
        std::this_thread::yield();
    }
    m_scene->cell()->setTome(nullptr);
    stop = true;
    // The thread uses stop, missed and frames by reference and may still be in a frame, so it must
    // end before these locals do; destroying an unjoined std::thread would also terminate the
    // program.
    host.join();
    EXPECT_EQ(missed.load(), 0);
}

} // namespace
