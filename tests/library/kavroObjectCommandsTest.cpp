// The object store through the exported interface and the real API worker: every object
// setter and the world box of the matrices a host sends. The bounds scenarios run through
// the worker as well as by direct calls in kavroObjectBoundsTest.cpp.
#include "kavroObjectStoreFixture.hpp"

#include <limits>

using namespace KavroTest;

namespace {

using Call = BroadcastRecorder::Call;
using QZ::Object;

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

class ObjectCommandsTest : public ObjectStoreTest {
protected:
    // Objects made here go on the fixture's list. A test that releases one itself takes it off the
    // list first, as the slot reuse test does, so the list never keeps a released object.
    Object* object(QZ::Model* m) {
        Object* o = Object::create(m);
        objects.push_back(o);
        return o;
    }
    static void place(Object* o, const Matrix3x4& m) { o->setObjectToCellMatrix(hostMatrix(m)); }
    // An object of the (0,0,0)-(2,4,6) model at translate(x, 0, 0) in the cell, placed by
    // a request at time 0.
    Object* placed(QZ::Cell* c, f32 x) {
        // The cell and the matrix are set before the request, so the request at time 0 already
        // works on the final placement.
        Object* o = object(boxModel());
        o->setCell(c);
        place(o, translation(x, 0, 0));
        request(*impCellOf(c), 0.0f);
        return o;
    }
};

// Slot 1 is freed first and slot 0 last, so the next object gets slot 0 and the one after it slot
// 1. Object c keeps slot 2 throughout, which makes three live objects at the end.
TEST_F(ObjectCommandsTest, ReleasedSlotsGoToTheNextObjectsLastFreedFirstAndFullyReset) {
    QZ::Model* m = boxModel();
    Object* a = object(m);
    Object* b = object(m);
    Object* c = object(m);
    int host = 0;
    for (Object* o : {a, b}) {
        o->setUserPointer(&host);
        o->set(Object::OCCLUDER, false);
        o->setRenderCost(Object::RENDERCOST_HIGH);
        o->setBitmask(5);
        o->setTomeID(77);
        o->setCullDistance(1, 2);
        o->set(Object::ENABLED, false);
    }
    sync();
    EXPECT_EQ(indexOf(a), 0);
    EXPECT_EQ(indexOf(b), 1);
    EXPECT_EQ(indexOf(c), 2);
    // Clearing after the sync drops what the first three creations broadcast, so the check below
    // sees just the two resets of the reused slots.
    broadcasts.calls.clear();
    std::erase(objects, b);
    std::erase(objects, a);
    b->release();
    a->release();
    Object* first = object(m);
    Object* second = object(m);
    sync();
    EXPECT_EQ(indexOf(first), 0);
    EXPECT_EQ(indexOf(second), 1);
    EXPECT_EQ(HandleAccess::objectIndex(first), 0);
    EXPECT_EQ((broadcasts.calls),
              (std::vector<Call>{{BroadcastRecorder::kReset, 0, 0}, {BroadcastRecorder::kReset, 1, 0}}));
    EXPECT_EQ(QZ::Library::getStatistic(QZ::LibraryDefs::STAT_LIVEOBJECTS), 3.0f);
    for (i32 index : {0, 1}) {
        SCOPED_TRACE(index);
        const ObjectRecord& r = g_objectData.record(index);
        // The top byte is the render cost. It reads 1 again, although the old objects left a high
        // cost, 2, in these slots.
        EXPECT_EQ(r.flags, 0x01007C10u);
        EXPECT_EQ(r.userPointer, nullptr);
        EXPECT_EQ(r.nearCullDistance, 0.0f);
        EXPECT_EQ(r.farCullDistance, 0.0f);
        EXPECT_EQ(g_objectData.bounds(index).bitmask, 0xFFFFFFFFu);
        EXPECT_EQ(g_objectData.getTomeID(index), 0xFFFFFFFFu);
        EXPECT_EQ(g_objectData.getCell(index), nullptr);
    }
}

TEST_F(ObjectCommandsTest, RecordSettersReachTheRecord) {
    Object* o = object(boxModel());
    sync();
    const i32 index = indexOf(o);
    // Read before the setters run, so the expected values below show which bits they may change.
    const u32 start = flags(index);
    int host = 0;
    o->setUserPointer(&host);
    o->set(Object::OCCLUDER, false);
    o->setRenderCost(Object::RENDERCOST_LOW);
    o->setBitmask(0xA5u);
    o->setTomeID(12);
    sync();
    EXPECT_EQ(g_objectData.record(index).userPointer, &host);
    // The low render cost is 0, so clearing the cost bits already gives the expected value.
    EXPECT_EQ(flags(index), start & ~(kObjectOccluder | kRenderCostMask));
    EXPECT_EQ(g_objectData.bounds(index).bitmask, 0xA5u);
    EXPECT_EQ(g_objectData.getTomeID(index), 12u);

    o->set(Object::OCCLUDER, true);
    o->setRenderCost(Object::RENDERCOST_HIGH);
    // Dropped on the caller's side.
    o->setRenderCost(Object::RenderCost(3));
    o->set(Object::Property(3), false);
    sync();
    // The occluder bit is back and the cost is still the 2 of RENDERCOST_HIGH, so neither cost 3
    // nor property 3 touched the flags.
    EXPECT_EQ(flags(index), (start & ~kRenderCostMask) | (2u << kRenderCostShift));

    // A user pointer on another handle reaches no object.
    QZ::Cell* c = publicCell();
    int other = 0;
    c->setUserPointer(&other);
    models.front()->setUserPointer(&other);
    sync();
    EXPECT_EQ(g_objectData.record(index).userPointer, &host);
}

TEST_F(ObjectCommandsTest, CullDistances) {
    struct Case {
        f32 nearDistance, farDistance;
        bool test;
        f32 storedNear;
    };
    // One distance that differs from zero turns the test on, and NaN counts as different. A near
    // distance below zero is stored as zero: -1, 100 is kept as 0, 100.
    const Case cases[] = {{0, 0, false, 0}, {0, 100, true, 0}, {kNaN, 0, true, kNaN}, {-1, 100, true, 0}};
    Object* o = object(boxModel());
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.nearDistance << ", " << k.farDistance);
        o->setCullDistance(k.nearDistance, k.farDistance);
        sync();
        const ObjectRecord& r = g_objectData.record(indexOf(o));
        EXPECT_EQ((r.flags & kObjectDistanceTest) != 0, k.test);
        EXPECT_EQ(floatBits(r.nearCullDistance), floatBits(k.storedNear));
        EXPECT_EQ(r.farCullDistance, k.farDistance);
    }
}

TEST_F(ObjectCommandsTest, WorldBoxOfTheHostsMatrices) {
    QZ::Cell* c = publicCell();
    Object* o = object(boxModel());
    o->setCell(c);
    place(o, translation(10, 0, 0));
    request(*impCellOf(c), 0.0f);
    const i32 index = indexOf(o);
    // The half extents 1, 2, 3 are padded by 0.03, a hundredth of the largest. In x the centre is
    // 10 + 1 = 11, and 11 - 1.03 gives 9.97.
    expectBox(boundsOf(index), {9.97f, -0.03f, -0.03f}, {12.03f, 4.03f, 6.03f});

    Matrix3x4 mirrored = translation(10, 0, 0);
    mirrored(0, 0) = -1.0f;
    place(o, mirrored);
    // A sync is enough here because the matrix setter writes worldBox itself; the bounds are not
    // read again.
    sync();
    EXPECT_NE(flags(index) & kObjectMirrored, 0u);
    const Matrix3x4& w = g_objectData.record(index).worldBox;
    // The x axis would come out as -1.03. It is stored negated to keep the box right-handed, and
    // the mirrored flag records that. The centre is at 10 - 1 = 9 in x.
    EXPECT_FLOAT_EQ(w(0, 0), 1.03f);
    EXPECT_EQ(w.getColumn(3), Vector3(9, 2, 3));
    const Matrix3x4 back = g_objectData.getObjectToCellMatrix(index);
    for (u32 i = 0; i < kMatrix3x4Elements; ++i)
        EXPECT_NEAR(back.m[i], mirrored.m[i], 1e-6f) << i;
}

TEST_F(ObjectCommandsTest, EnableAndAlwaysVisibleToggles) {
    QZ::Cell* c = publicCell();
    Object* o = placed(c, 0);
    const i32 index = indexOf(o);
    ASSERT_TRUE(inDatabase(index));
    o->set(Object::ENABLED, false);
    sync();
    EXPECT_FALSE(inDatabase(index));
    EXPECT_EQ(flags(index) & (kObjectEnabled | kObjectEffectivelyEnabled), 0u);
    o->set(Object::ENABLED, true);
    sync();
    EXPECT_TRUE(inDatabase(index));
    EXPECT_NE(flags(index) & kObjectEffectivelyEnabled, 0u);
    o->set(Object::ALWAYS_VISIBLE, true);
    // This is the model the object already uses, so the call must not undo the toggle queued just
    // before it.
    o->setModel(models.front());
    sync();
    EXPECT_NE(flags(index) & kObjectAlwaysVisible, 0u);
    EXPECT_TRUE(inDatabase(index));
    request(*impCellOf(c), 0.5f);
    EXPECT_FALSE(listed(index));
    EXPECT_NE(flags(index) & kObjectBoundsExact, 0u);
}

TEST_F(ObjectCommandsTest, SetModelMovesTheReferenceAndTheBox) {
    QZ::Cell* c = publicCell();
    Object* o = placed(c, 0);
    QZ::Model* small = model({0, 0, 0}, {2, 2, 2});
    o->setModel(small);
    o->setModel(small);
    request(*impCellOf(c), 0.5f);
    expectBox(boundsOf(indexOf(o)), {-0.01f, -0.01f, -0.01f}, {2.01f, 2.01f, 2.01f});
    // The first model is now held by the host alone.
    QZ::Model* first = models.front();
    std::erase(models, first);
    first->release();
    // The comma operator runs the sync before the statistic is read. The one live model is the
    // small one: setModel gave up the object's reference on the first, so the host's release was
    // the last.
    EXPECT_EQ((sync(), QZ::Library::getStatistic(QZ::LibraryDefs::STAT_LIVEMODELS)), 1.0f);
}

} // namespace
