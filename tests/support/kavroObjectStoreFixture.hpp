// A library with its API worker, whose scene is built through the exported interface and
// then examined and driven on the test thread while the worker waits for its next
// command: the object store, the cells, and one request step of a camera in a cell.
#pragma once

#include "kavro.hpp"
#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroDatabase.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroObjectData.hpp"
#include "kavroWrapper.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace KavroTest {

using namespace Kavro;

// Every camera-side call of the store about object slots, in order.
struct BroadcastRecorder : CameraHistoryBroadcast::Listener {
    enum Kind { kReset, kResize, kSwap };
    struct Call {
        Kind kind;
        i32 a;
        i32 b;
        bool operator==(const Call&) const = default;
    };
    std::vector<Call> calls;

    void resetObjectEntry(i32 slot) override { calls.push_back({kReset, slot, 0}); }
    void resizeObjectEntries(i32 count) override { calls.push_back({kResize, count, 0}); }
    void swapObjectEntries(i32 a, i32 b) override { calls.push_back({kSwap, a, b}); }
};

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

// The host's form of a matrix, for a library initialised with rows.
inline Matrix4x4 hostMatrix(const Matrix3x4& m) {
    Matrix4x4 h;
    toMatrix4x4(h, m);
    return h;
}

class ObjectStoreTest : public testing::Test {
protected:
    void SetUp() override {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        g_currentTime = 0.0f;
        CameraHistoryBroadcast::g_listener = &broadcasts;
    }

    void TearDown() override {
        for (QZ::Object* o : objects)
            o->release();
        for (QZ::Camera* c : cameras)
            c->release();
        for (QZ::Cell* c : cells)
            c->release();
        for (QZ::Model* m : models)
            m->release();
        sync();
        EXPECT_EQ(liveCount(kLiveObjects), 0u);
        EXPECT_EQ(liveCount(kLiveCells), 0u);
        EXPECT_EQ(liveCount(kLiveModels), 0u);
        EXPECT_EQ(liveCount(kLiveCameras), 0u);
        QZ::Library::exit();
        CameraHistoryBroadcast::g_listener = nullptr;
    }

    // Every command written so far has been applied; the worker waits for the next one.
    static void sync() { finishAPICommands(); }

    // A model kept until the end of the test.
    QZ::OBBModel* model(const Matrix3x4& box) { return keep(QZ::OBBModel::create(hostMatrix(box))); }
    QZ::OBBModel* model(const Vector3& min, const Vector3& max) { return keep(QZ::OBBModel::create(min, max)); }
    // The model of the (0,0,0)-(2,4,6) box: half-extents 1.03, 2.03, 3.03 about (1,2,3).
    QZ::OBBModel* boxModel() { return model({0, 0, 0}, {2, 4, 6}); }

    i32 create(QZ::Model* m) {
        QZ::Object* o = QZ::Object::create(m);
        objects.push_back(o);
        sync();
        return indexOf(o);
    }
    static i32 indexOf(QZ::Object* o) { return HandleAccess::handle(o)->getIndex(); }
    void release(i32 index) {
        QZ::Object* o = g_objectData.object(index);
        std::erase(objects, o);
        o->release();
        sync();
    }

    QZ::Cell* publicCell() {
        QZ::Cell* c = QZ::Cell::create();
        cells.push_back(c);
        sync();
        return c;
    }
    ImpCell& cell() { return *impCellOf(publicCell()); }
    void destroyCell(ImpCell& c) {
        QZ::Cell* p = cellOf(&c);
        std::erase(cells, p);
        p->release();
        sync();
    }

    QZ::Camera* camera() {
        QZ::Camera* c = QZ::Camera::create();
        cameras.push_back(c);
        return c;
    }

    // The request packer's steps for a camera in the cell: the due objects, then the
    // database.
    static void request(ImpCell& c, f32 time) {
        sync();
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
    std::vector<QZ::Model*> models;
    std::vector<QZ::Object*> objects;
    std::vector<QZ::Cell*> cells;
    std::vector<QZ::Camera*> cameras;

private:
    // Built by the worker, so usable on the test thread once this returns.
    QZ::OBBModel* keep(QZ::OBBModel* m) {
        models.push_back(m);
        sync();
        return m;
    }
};

inline void expectBox(const AABB& box, const Vector3& min, const Vector3& max, f32 tolerance = 1e-5f) {
    for (u32 axis = 0; axis < 3; ++axis) {
        EXPECT_NEAR(box.min[axis], min[axis], tolerance) << "min axis " << axis;
        EXPECT_NEAR(box.max[axis], max[axis], tolerance) << "max axis " << axis;
    }
}

} // namespace KavroTest
