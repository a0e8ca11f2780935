// Drives the object store and cells directly on the test thread, the way the API worker
// and the request packer do: objects, models, cameras, cells, and one request step.
#pragma once

#include "kavroCameraSeams.hpp"
#include "kavroDatabase.hpp"
#include "kavroHandleStandIn.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroObjectData.hpp"
#include "kavroObjectHandle.hpp"

#include <gtest/gtest.h>

#include <deque>
#include <memory>
#include <utility>
#include <vector>

namespace KavroTest {

using namespace Kavro;

// Every camera-side call of the store, in order.
struct BroadcastRecorder : CameraSeams::Listener {
    enum Kind { kReset, kResize, kSwap, kBitmask };
    struct Call {
        Kind kind;
        i32 a;
        i64 b;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;

    void resetObjectEntry(i32 slot) override { calls.push_back({kReset, slot, 0}); }
    void resizeObjectEntries(i32 count) override { calls.push_back({kResize, count, 0}); }
    void swapObjectEntries(i32 a, i32 b) override { calls.push_back({kSwap, a, b}); }
    void updateObjectBitmask(i32 slot, u32 mask) override { calls.push_back({kBitmask, slot, mask}); }
};

// A model whose destruction is observed.
class TestModel : public QZ::Model {
public:
    explicit TestModel(const Matrix3x4& box) : QZ::Model(box) {}
    bool destroyed = false;

protected:
    void destroy() override { destroyed = true; }
};

class TestCamera : public QZ::Camera {
public:
    bool destroyed = false;

protected:
    void destroy() override { destroyed = true; }
};

// The box matrix of a model made from min and max: half-extents on the axes, each grown
// by a hundredth of the largest.
inline Matrix3x4 boxModelMatrix(const Vector3& min, const Vector3& max) {
    Vector3 half = (max - min) * 0.5f;
    f32 largest = std::max(half.x, std::max(half.y, half.z));
    f32 margin = 0.01f * largest;
    Matrix3x4 m;
    m(0, 0) = half.x + margin;
    m(1, 1) = half.y + margin;
    m(2, 2) = half.z + margin;
    m.setColumn(3, (min + max) * 0.5f);
    return m;
}

// A rotation about z by the angle with cosine c and sine s, then a translation.
inline Matrix3x4 rotationZ(f32 c, f32 s, const Vector3& t) {
    Matrix3x4 m = Matrix3x4::identity();
    m(0, 0) = c;
    m(0, 1) = -s;
    m(1, 0) = s;
    m(1, 1) = c;
    m.setColumn(3, t);
    return m;
}

inline Matrix3x4 translation(f32 x, f32 y, f32 z) {
    Matrix3x4 m = Matrix3x4::identity();
    m.setColumn(3, Vector3(x, y, z));
    return m;
}

// Sets up the store as Library::init does and takes it down as Library::exit does.
class ObjectStoreTest : public testing::Test {
protected:
    void SetUp() override {
        g_objectData.init();
        g_currentTime = 0.0f;
        CameraSeams::g_listener = &broadcasts;
        liveObjectsAtStart = liveCount(kLiveObjects);
        liveCellsAtStart = liveCount(kLiveCells);
    }

    void TearDown() override {
        for (ObjectHandle* h : liveHandles)
            h->release();
        liveHandles.clear();
        for (auto& c : cells)
            c.reset();
        g_objectData.exit();
        g_objectDataStorage.resize(0);
        Database::freeAllDeletedNodes();
        CameraSeams::g_listener = nullptr;
        EXPECT_EQ(liveCount(kLiveObjects), liveObjectsAtStart);
        EXPECT_EQ(liveCount(kLiveCells), liveCellsAtStart);
    }

    TestModel& model(const Matrix3x4& box) { return models.emplace_back(box); }
    // The model of the (0,0,0)-(2,4,6) box.
    TestModel& boxModel() { return model(boxModelMatrix({0, 0, 0}, {2, 4, 6})); }

    i32 create(QZ::Model& m) {
        ObjectHandle& h = handles.emplace_back();
        h.create(&m);
        liveHandles.push_back(&h);
        return h.getIndex();
    }
    void release(i32 index) {
        ObjectHandle* h = g_objectData.handle(index);
        h->release();
        std::erase(liveHandles, h);
    }

    ImpCell& cell() { return *cells.emplace_back(std::make_unique<ImpCell>()); }
    void destroyCell(ImpCell& c) {
        for (auto& p : cells)
            if (p.get() == &c)
                p.reset();
    }

    // The request packer's steps for a camera in the cell: the due objects, then the database.
    static void request(ImpCell& c, f32 time) {
        g_currentTime = time;
        g_objectData.processDirtyObjects(c);
        c.getDatabase()->update();
    }

    static u32 flags(i32 index) { return g_objectData.record(index).flags; }
    static bool listed(i32 index) { return (flags(index) & kObjectInDirtyList) != 0; }
    static AABB boundsOf(i32 index) { return g_objectData.bounds(index).box(); }
    static bool inDatabase(i32 index) { return g_objectData.getFirstInstance(index) != nullptr; }
    // The cell's database holds the object's current bounds: its root's box contains them
    // and the node of each of its instances meets them.
    static void expectPlaced(i32 index) {
        const Database* db = g_objectData.getCell(index)->getDatabase()->database();
        const AABB b = boundsOf(index);
        ASSERT_TRUE(inDatabase(index));
        EXPECT_TRUE(db->root()->box.contains(b));
        for (DatabaseInstance* i = g_objectData.getFirstInstance(index); i; i = i->objectNext)
            for (u32 axis = 0; axis < 3; ++axis)
                EXPECT_TRUE(i->node->box.min[axis] <= b.max[axis] && b.min[axis] <= i->node->box.max[axis]);
    }

    // The cell's dirty list from head to tail, as object indices.
    static std::vector<i32> dirtyList(const ImpCell& c) {
        std::vector<i32> out;
        for (ObjectHandle* h = c.m_dirtyHead; h; h = g_objectData.links(h->getIndex()).dirtyNext)
            out.push_back(h->getIndex());
        return out;
    }

    BroadcastRecorder broadcasts;
    std::deque<TestModel> models;
    std::deque<ObjectHandle> handles;
    std::vector<ObjectHandle*> liveHandles;
    std::vector<std::unique_ptr<ImpCell>> cells;
    u32 liveObjectsAtStart = 0;
    u32 liveCellsAtStart = 0;
};

inline void expectBox(const AABB& box, const Vector3& min, const Vector3& max, f32 tolerance = 1e-5f) {
    for (u32 axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(box.min[axis], min[axis], tolerance) << "min axis " << axis;
        EXPECT_NEAR(box.max[axis], max[axis], tolerance) << "max axis " << axis;
    }
}

} // namespace KavroTest
