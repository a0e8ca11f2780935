// The object store on its own: slots and their reuse, initial values, world boxes and the
// object-to-cell matrix, the setters, slot swaps and the arrays' channels.
#include "kavroDataStreamReader.hpp"
#include "kavroLibrary.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectStoreFixture.hpp"

#include <cmath>
#include <limits>

using namespace KavroTest;
using Call = BroadcastRecorder::Call;

namespace {

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();

// For matrices that went through arithmetic, such as one recovered from a world box, where
// rounding rules out an exact comparison.
void expectMatrixNear(const Matrix3x4& a, const Matrix3x4& b, f32 tolerance) {
    for (u32 i = 0; i < kMatrix3x4Elements; ++i)
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// The request packer's descriptors of the two arrays the traversal reads, read back the
// way the traversal reads them.
void readTraversalSets(FastDataSet<ObjectRecord>& records, FastDataSet<ObjectBounds>& bounds) {
    // The stream is made for this one round trip and released at the end, after the writer and the
    // reader have let go of it.
    DataStream* stream = newObject<DataStream>("test", 512);
    {
        // The inner scope ends the writer and the reader before the stream is released.
        DataStreamWriter writer;
        DataStreamReader reader;
        writer.attach(stream);
        reader.attach(stream);
        g_objectData.writeTraversalSets(writer);
        // The descriptors must be flushed before the reader, attached to the same stream, can be
        // relied on to see them.
        writer.flush();
        // The reads follow the order of writing: records first, then bounds. Each set that is read
        // takes a hold on its array, which the caller gives back with release().
        records.read(reader);
        bounds.read(reader);
        writer.detach();
        reader.detach();
    }
    stream->release();
}

// Compares bits rather than values, to tell an untouched copy from a matrix that was computed
// again and rounded differently.
bool sameWords(const Matrix3x4& a, const Matrix3x4& b) { return equalWords(a.m, b.m, kMatrix3x4Elements); }

// The triple product of the first three columns; the translation in column 3 plays no part. A
// positive result means right-handed axes, a negative one mirrored axes, and zero a flat box.
f32 determinant(const Matrix3x4& m) { return dot(m.getColumn(2), cross(m.getColumn(0), m.getColumn(1))); }

// Past the pointer the record holds 64 bytes: 48 for worldBox and 4 each for the flags, the two
// cull distances and tomeObjectIndex. That makes 68 bytes with a 4-byte pointer and 72 with an
// 8-byte one, so there is no room for padding.
TEST(ObjectRecords, SizesFollowThePointerWidth) {
    EXPECT_EQ(sizeof(ObjectBounds), 32u);
    EXPECT_EQ(sizeof(ObjectRecord), sizeof(void*) == 4 ? 68u : 72u);
    EXPECT_EQ(offsetof(ObjectRecord, flags), sizeof(void*));
}

TEST_F(ObjectStoreTest, SlotsAreReusedLastFreedFirstWithTheirEntriesReset) {
    QZ::Model* m = boxModel();
    // Declarators are evaluated from left to right, so the slots are handed out in the order a, b,
    // c.
    i32 a = create(m), b = create(m), c = create(m);
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(c, 2);
    EXPECT_EQ((broadcasts.calls),
              (std::vector<Call>{{BroadcastRecorder::kResize, 1, 0}, {BroadcastRecorder::kResize, 2, 0},
                                 {BroadcastRecorder::kResize, 3, 0}}));
    broadcasts.calls.clear();

    // The old objects leave changed state behind in their slots.
    int host = 0;
    g_objectData.setUserPointer(a, &host);
    g_objectData.setOccluder(a, false);
    g_objectData.setRenderCost(a, 2);
    g_objectData.setBitmask(b, 5);
    g_objectData.setTomeID(b, 77);
    g_objectData.setCullDistance(b, 1, 2);
    // b goes first and a last, so slot 0 is on top of the free slots when the next object is
    // created. Releasing marks the slot free but does not shrink the arrays.
    release(b);
    release(a);
    EXPECT_NE(flags(a) & kObjectFree, 0u);
    EXPECT_EQ(g_objectDataStorage.freeSlotCount(), 2);

    EXPECT_EQ(create(m), 0);
    EXPECT_EQ(create(m), 1);
    // Both free slots are used up by now, so this object extends the arrays. That broadcasts a
    // resize to 4 where the two reused slots broadcast a reset.
    EXPECT_EQ(create(m), 3);
    EXPECT_EQ((broadcasts.calls),
              (std::vector<Call>{{BroadcastRecorder::kReset, 0, 0}, {BroadcastRecorder::kReset, 1, 0},
                                 {BroadcastRecorder::kResize, 4, 0}}));
    EXPECT_EQ(g_objectDataStorage.slotCount(), 4);
    EXPECT_EQ(liveCount(kLiveObjects), 4u);

    // Slot 2 still belongs to c and is left out. Slots 0 and 1 are reused and slot 3 is new, and
    // they must look the same.
    for (i32 index : {0, 1, 3}) {
        SCOPED_TRACE(index);
        const ObjectRecord& r = g_objectData.record(index);
        EXPECT_EQ(r.flags, 0x01007C10u);
        EXPECT_EQ(r.userPointer, nullptr);
        EXPECT_EQ(r.nearCullDistance, 0.0f);
        EXPECT_EQ(r.farCullDistance, 0.0f);
        EXPECT_EQ(r.tomeObjectIndex, -1);
        EXPECT_EQ(g_objectData.bounds(index).bitmask, 0xFFFFFFFFu);
        EXPECT_EQ(g_objectData.bounds(index).dueTime, 0.0f);
        EXPECT_EQ(g_objectData.getTomeID(index), 0xFFFFFFFFu);
        EXPECT_EQ(g_objectData.getUnmatchedIndex(index), -1);
        EXPECT_EQ(g_objectData.getCell(index), nullptr);
        EXPECT_EQ(g_objectData.getFirstInstance(index), nullptr);
        EXPECT_EQ(g_objectData.handle(index)->getIndex(), index);
        expectMatrixNear(g_objectData.getObjectToCellMatrix(index), Matrix3x4::identity(), 1e-6f);
    }
}

TEST_F(ObjectStoreTest, ObjectsHoldOneReferenceOnTheirModel) {
    QZ::Model* first = boxModel();
    QZ::Model* second = boxModel();
    i32 a = create(first);
    i32 b = create(first);
    // Setting the model that a already has must leave its reference count alone. The next call
    // moves a's reference to the second model, so b alone holds the first.
    g_objectData.setModel(a, first);
    g_objectData.setModel(a, second);
    // The host's release leaves each model to the objects that use it.
    models.clear();
    first->release();
    second->release();
    sync();
    EXPECT_EQ(liveCount(kLiveModels), 2u);
    // This drops the last reference to the first model. Had either setModel call on a left a
    // reference behind, two models would still be live.
    release(b);
    EXPECT_EQ(liveCount(kLiveModels), 1u);
    release(a);
    EXPECT_EQ(liveCount(kLiveModels), 0u);
}

TEST_F(ObjectStoreTest, WorldBoxOfTranslatedAndMirroredMatrices) {
    i32 o = create(boxModel());
    g_objectData.setMatrix(o, translation(10, 0, 0));
    // setMatrix writes worldBox, but the bounds in the cell follow later. With no cell and no
    // request in this test, they are computed by hand.
    g_objectData.computeWorldBounds(o);
    expectBox(boundsOf(o), {9.97f, -0.03f, -0.03f}, {12.03f, 4.03f, 6.03f});
    EXPECT_EQ(flags(o) & kObjectMirrored, 0u);

    Matrix3x4 mirrored = translation(10, 0, 0);
    mirrored(0, 0) = -1.0f;
    g_objectData.setMatrix(o, mirrored);
    const Matrix3x4& w = g_objectData.record(o).worldBox;
    EXPECT_NE(flags(o) & kObjectMirrored, 0u);
    // The matrix turns the padded x half extent into -1.03, which would make the box left-handed.
    // Negating that axis gives +1.03, and the mirrored flag keeps the sign for the way back.
    EXPECT_FLOAT_EQ(w(0, 0), 1.03f);
    EXPECT_EQ(w(1, 0), 0.0f);
    EXPECT_EQ(w(2, 0), 0.0f);
    EXPECT_GT(determinant(w), 0.0f);
    expectMatrixNear(w, [] {
        Matrix3x4 e;
        e(0, 0) = 1.03f;
        e(1, 1) = 2.03f;
        e(2, 2) = 3.03f;
        e.setColumn(3, {9, 2, 3});
        return e;
    }(), 1e-6f);
    // Without the flag the recovered matrix would have +1 in its first element instead of -1.
    expectMatrixNear(g_objectData.getObjectToCellMatrix(o), mirrored, 1e-6f);
    g_objectData.computeWorldBounds(o);
    // The x centre is 10 - 1 = 9, and 9 - 1.03 and 9 + 1.03 give the two ends. Negating an axis of
    // the box does not change its bounds.
    expectBox(boundsOf(o), {7.97f, -0.03f, -0.03f}, {10.03f, 4.03f, 6.03f});

    // Back to an unmirrored matrix clears the flag.
    g_objectData.setMatrix(o, translation(0, 5, 0));
    EXPECT_EQ(flags(o) & kObjectMirrored, 0u);
    expectMatrixNear(g_objectData.getObjectToCellMatrix(o), translation(0, 5, 0), 1e-6f);
}

TEST_F(ObjectStoreTest, LeftHandedModelBoxIsStoredRightHanded) {
    Matrix3x4 box = Matrix3x4::identity();
    // One negative axis makes the determinant of the model box 1 * -2 * 3 = -6, so the box itself
    // is left-handed.
    box(1, 1) = -2.0f;
    box(2, 2) = 3.0f;
    box.setColumn(3, {1, 2, 3});
    i32 o = create(model(box));
    Matrix3x4 n = translation(3, 0, 0);
    g_objectData.setMatrix(o, n);
    // The matrix is a plain translation, yet the flag is set. It tells that matrix and model box
    // together are left-handed and that the stored box was negated, not that the matrix mirrors.
    EXPECT_NE(flags(o) & kObjectMirrored, 0u);
    EXPECT_GT(determinant(g_objectData.record(o).worldBox), 0.0f);
    expectMatrixNear(g_objectData.getObjectToCellMatrix(o), n, 1e-6f);
    g_objectData.computeWorldBounds(o);
    expectBox(boundsOf(o), {2.97f, -0.03f, -0.03f}, {5.03f, 4.03f, 6.03f});

    // Mirrored by both the matrix and the box: right-handed without the flag.
    n(0, 0) = -1.0f;
    g_objectData.setMatrix(o, n);
    EXPECT_EQ(flags(o) & kObjectMirrored, 0u);
    EXPECT_GT(determinant(g_objectData.record(o).worldBox), 0.0f);
    expectMatrixNear(g_objectData.getObjectToCellMatrix(o), n, 1e-6f);
}

TEST_F(ObjectStoreTest, FlatModelBoxKeepsThePlacementAcrossAModelChange) {
    Matrix3x4 flat = Matrix3x4::identity();
    flat(1, 1) = 2.0f;
    // With no extent in z, the z axis of the matrix cannot be worked out from the world box.
    flat(2, 2) = 0.0f;
    flat.setColumn(3, {1, 2, 3});
    i32 o = create(model(flat));
    // The arguments are cosine, sine and translation. The z axis is then scaled by 2, so that
    // losing it in the model change below would show in the bounds.
    Matrix3x4 n = rotationZ(0.6f, 0.8f, {5, 6, 7});
    n(2, 2) = 2.0f;
    g_objectData.setMatrix(o, n);
    // The match is bit for bit because this matrix comes from a copy, not from arithmetic on the
    // world box.
    EXPECT_TRUE(sameWords(g_objectData.getObjectToCellMatrix(o), n));
    // The same matrix again is no change.
    ImpCell& c = cell();
    g_objectData.setCell(o, &c);
    request(c, 0.0f);
    g_objectData.setMatrix(o, n);
    EXPECT_FALSE(listed(o));

    // The new box has a real z extent and must be placed with the copied matrix. From here on the
    // matrix can be recovered from the world box again, hence the tolerance.
    g_objectData.setModel(o, boxModel());
    expectMatrixNear(g_objectData.getObjectToCellMatrix(o), n, 1e-5f);
    request(c, 0.1f);
    EXPECT_TRUE(inDatabase(o));
    AABB b = boundsOf(o);
    // Catches a division by the zero extent of the old box, which would leave infinities or NaN
    // here.
    EXPECT_TRUE(isFinite(b.min) && isFinite(b.max));
    // The model centre z of 3 is scaled by 2 and moved by 7, giving 13.
    EXPECT_NEAR(b.centre().z, 7.0f + 2.0f * 3.0f, 1e-5f);
}

// With a flat box the matrix lives only in the links' copy: each new matrix, and the one
// before it again, is still applied.
TEST_F(ObjectStoreTest, FlatModelBoxTakesEveryNewMatrix) {
    Matrix3x4 flat = Matrix3x4::identity();
    flat(2, 2) = 0.0f;
    i32 o = create(model(flat));
    ImpCell& c = cell();
    g_objectData.setCell(o, &c);
    // The third placement repeats the first. It must be compared with the current matrix, the
    // second, and so counts as a move.
    const Matrix3x4 placements[] = {translation(1, 0, 0), translation(2, 0, 0), translation(1, 0, 0)};
    f32 time = 0.0f;
    for (const Matrix3x4& n : placements) {
        // The request comes first so that the dirty list is settled and listed() below answers for
        // the setMatrix call alone.
        request(c, time += 0.1f);
        // A copy, not a reference, since setMatrix overwrites the record's box.
        const Matrix3x4 before = g_objectData.record(o).worldBox;
        g_objectData.setMatrix(o, n);
        EXPECT_TRUE(sameWords(g_objectData.getObjectToCellMatrix(o), n));
        EXPECT_FALSE(sameWords(g_objectData.record(o).worldBox, before));
        EXPECT_TRUE(listed(o));
    }
}

TEST_F(ObjectStoreTest, SetMatrixSkipsOnlyWhatChangesNothing) {
    i32 o = create(boxModel());
    ImpCell& c = cell();
    // These values are picked to round, so that the matrix recovered from the world box differs
    // from this one in some bits. The test asserts that further down.
    Matrix3x4 n = rotationZ(0.8f, 0.6f, {3.3f, 1.7f, 0.9f});
    g_objectData.setCell(o, &c);
    g_objectData.setMatrix(o, n);
    request(c, 0.0f);
    ASSERT_FALSE(listed(o));
    // Taken after the request, when the object is off the dirty list, as the state that a skipped
    // call must leave as it was.
    const u32 settledFlags = flags(o);
    const Matrix3x4 settledWorld = g_objectData.record(o).worldBox;

    // Exactly the recovered matrix.
    g_objectData.setMatrix(o, g_objectData.getObjectToCellMatrix(o));
    EXPECT_FALSE(listed(o));
    EXPECT_EQ(flags(o), settledFlags);

    // The host's own matrix again: not bit-identical to the recovered one, same world box.
    ASSERT_FALSE(sameWords(g_objectData.getObjectToCellMatrix(o), n)) << "pick a matrix that rounds";
    g_objectData.setMatrix(o, n);
    EXPECT_FALSE(listed(o));
    EXPECT_EQ(flags(o), settledFlags);
    EXPECT_TRUE(sameWords(g_objectData.record(o).worldBox, settledWorld));

    // One ulp away is a move.
    Matrix3x4 moved = n;
    // The x centre is 0.8 * 1 - 0.6 * 2 + 3.3 = 2.9. Like 3.3 it lies between 2 and 4, where
    // floats have the same spacing, so the step is not rounded away.
    moved(0, 3) = std::nextafter(moved(0, 3), 100.0f);
    g_objectData.setMatrix(o, moved);
    EXPECT_TRUE(listed(o));
    EXPECT_FALSE(sameWords(g_objectData.record(o).worldBox, settledWorld));
    // A plain move does not ask for an exact update, unlike a change of model or enabling the
    // object.
    EXPECT_EQ(flags(o) & kObjectExactUpdateDue, 0u);
}

// The matrix recovered from the world box is matched row by row: with any one row
// changed it is a move, for a box stored as it is and for one stored mirrored.
TEST_F(ObjectStoreTest, RecoveredMatrixWithOneRowChangedIsAMove) {
    for (bool mirrored : {false, true})
        for (u32 row = 0; row < 3; ++row) {
            SCOPED_TRACE(testing::Message() << "mirrored " << mirrored << ", row " << row);
            i32 o = create(boxModel());
            ImpCell& c = cell();
            // Negating the first column in the mirrored round makes the matrix left-handed, so the
            // comparison also has to undo the negated axis of the stored box.
            Matrix3x4 n = rotationZ(0.8f, 0.6f, {3.3f, 1.7f, 0.9f});
            if (mirrored)
                n.setColumn(0, -n.getColumn(0));
            g_objectData.setCell(o, &c);
            g_objectData.setMatrix(o, n);
            request(c, 0.0f);
            ASSERT_EQ((flags(o) & kObjectMirrored) != 0, mirrored);
            ASSERT_FALSE(listed(o));
            const Matrix3x4 recovered = g_objectData.getObjectToCellMatrix(o);
            // The baseline: the recovered matrix counts as no change. The listing seen after the
            // next call can then come only from the changed row.
            g_objectData.setMatrix(o, recovered);
            EXPECT_FALSE(listed(o));
            Matrix3x4 changed = recovered;
            // The other two rows still match, so a comparison that left out this row would take
            // the move for no change.
            changed(row, 3) += 0.5f;
            g_objectData.setMatrix(o, changed);
            EXPECT_TRUE(listed(o));
            expectMatrixNear(g_objectData.getObjectToCellMatrix(o), changed, 1e-5f);
        }
}

TEST_F(ObjectStoreTest, CullDistanceTestFlagAndStoredDistances) {
    struct Case {
        f32 nearDistance, farDistance;
        bool test;
        f32 storedNear;
    };
    // The test flag depends on whether a distance differs from zero: NaN does, -0.0 does not. Only
    // values below zero are raised to zero, so -1 becomes 0 while -0.0 keeps its sign bit and NaN
    // stays NaN.
    const Case cases[] = {
        {0, 0, false, 0},      {0, 100, true, 0},       {kNaN, 0, true, kNaN}, {5, 0, true, 5},
        {-0.0f, 0, false, -0.0f}, {-1, 100, true, 0},   {2, 3, true, 2},       {0, kNaN, true, 0},
    };
    i32 o = create(boxModel());
    for (const Case& k : cases) {
        SCOPED_TRACE(testing::Message() << k.nearDistance << ", " << k.farDistance);
        g_objectData.setCullDistance(o, k.nearDistance, k.farDistance);
        const ObjectRecord& r = g_objectData.record(o);
        EXPECT_EQ((r.flags & kObjectDistanceTest) != 0, k.test);
        // Bit patterns, so that NaN compares too.
        EXPECT_EQ(floatBits(r.nearCullDistance), floatBits(k.storedNear));
        EXPECT_EQ(floatBits(r.farCullDistance), floatBits(k.farDistance));
    }
}

TEST_F(ObjectStoreTest, RecordSettersChangeOnlyTheirField) {
    i32 o = create(boxModel());
    const u32 start = flags(o);
    g_objectData.setOccluder(o, false);
    EXPECT_EQ(flags(o), start & ~kObjectOccluder);
    g_objectData.setOccluder(o, true);
    EXPECT_EQ(flags(o), start);
    // The order ends on 1, the cost a new object has, so the flags are back at their start value
    // for the check of the ignored cost 3.
    for (u32 cost : {0u, 2u, 1u}) {
        g_objectData.setRenderCost(o, cost);
        EXPECT_EQ(flags(o), (start & ~kRenderCostMask) | (cost << 24));
    }
    g_objectData.setRenderCost(o, 3);
    EXPECT_EQ(flags(o), start);
    int host = 0;
    g_objectData.setUserPointer(o, &host);
    EXPECT_EQ(g_objectData.record(o).userPointer, &host);
    g_objectData.setBitmask(o, 0x12345678u);
    EXPECT_EQ(g_objectData.bounds(o).bitmask, 0x12345678u);
    g_objectData.setTomeID(o, 9);
    EXPECT_EQ(g_objectData.getTomeID(o), 9u);
    // The user pointer, the bitmask and the tome ID are kept outside the flags, which must come
    // through unchanged.
    EXPECT_EQ(flags(o), start);
}

TEST_F(ObjectStoreTest, EnableAndAlwaysVisibleTogglesMoveTheObjectInAndOutOfTheDatabase) {
    i32 o = create(boxModel());
    ImpCell& c = cell();
    g_objectData.setCell(o, &c);
    request(c, 0.0f);
    ASSERT_TRUE(inDatabase(o));
    ASSERT_FALSE(listed(o));

    // The object leaves the database within the call itself. It still goes on the dirty list, and
    // the next request takes it off.
    g_objectData.setEnabled(o, false);
    EXPECT_FALSE(inDatabase(o));
    EXPECT_EQ(flags(o) & (kObjectEnabled | kObjectEffectivelyEnabled), 0u);
    EXPECT_TRUE(listed(o));
    // Disabled objects leave the list at the next request without new bounds.
    AABB before = boundsOf(o);
    request(c, 0.1f);
    EXPECT_FALSE(listed(o));
    EXPECT_FALSE(inDatabase(o));
    expectBox(boundsOf(o), before.min, before.max, 0.0f);

    // Enabling puts the object back at once with the bounds it had, so an exact update is made due
    // for the next request.
    g_objectData.setEnabled(o, true);
    EXPECT_TRUE(inDatabase(o));
    EXPECT_EQ(flags(o) & (kObjectEnabled | kObjectEffectivelyEnabled | kObjectExactUpdateDue),
              kObjectEnabled | kObjectEffectivelyEnabled | kObjectExactUpdateDue);
    EXPECT_TRUE(listed(o));
    request(c, 0.2f);
    EXPECT_FALSE(listed(o));
    EXPECT_NE(flags(o) & kObjectBoundsExact, 0u);

    // A repeated value changes nothing.
    const u32 settled = flags(o);
    // Comparing this pointer later shows that the repeated calls did not take the object out and
    // put it in again.
    DatabaseInstance* const placed = g_objectData.getFirstInstance(o);
    g_objectData.setEnabled(o, true);
    g_objectData.setAlwaysVisible(o, false);
    // This is the ID that a new object starts with, so the call repeats the current value like the
    // two before it.
    g_objectData.setTomeID(o, 0xFFFFFFFFu);
    EXPECT_EQ(flags(o), settled);
    // Still the same instance, in a node that nothing marked for an update.
    EXPECT_EQ(g_objectData.getFirstInstance(o), placed);
    EXPECT_EQ(Database::record(placed->node).dirty, 0u);
    EXPECT_FALSE(listed(o));

    // Always visible: in the database whatever the bounds, and exact at the next update.
    g_objectData.setAlwaysVisible(o, true);
    EXPECT_TRUE(inDatabase(o));
    EXPECT_NE(flags(o) & kObjectExactUpdateDue, 0u);
    // Because the exact update is due, one request settles even this move: the object leaves the
    // list with exact bounds.
    g_objectData.setMatrix(o, translation(50, 0, 0));
    request(c, 0.3f);
    EXPECT_FALSE(listed(o));
    EXPECT_NE(flags(o) & kObjectBoundsExact, 0u);
    expectBox(boundsOf(o), {49.97f, -0.03f, -0.03f}, {52.03f, 4.03f, 6.03f});
}

TEST_F(ObjectStoreTest, SetModelChangesTheBoxUnderTheSameMatrix) {
    i32 o = create(boxModel());
    ImpCell& c = cell();
    g_objectData.setCell(o, &c);
    // Cosine 0 and sine 1 make a quarter turn, which takes x to y and y to -x.
    g_objectData.setMatrix(o, rotationZ(0.0f, 1.0f, {10, 0, 0}));
    request(c, 0.0f);
    const u32 settled = flags(o);
    g_objectData.setModel(o, models.front());
    EXPECT_EQ(flags(o), settled);
    EXPECT_FALSE(listed(o));

    // The matrix has to be carried over from the old box to the new one, since the world box holds
    // both together. The recovered matrix is checked before the request, so the setter alone must
    // get this right.
    g_objectData.setModel(o, model({0, 0, 0}, {2, 2, 2}));
    EXPECT_TRUE(listed(o));
    EXPECT_NE(flags(o) & kObjectExactUpdateDue, 0u);
    expectMatrixNear(g_objectData.getObjectToCellMatrix(o), rotationZ(0.0f, 1.0f, {10, 0, 0}), 1e-6f);
    request(c, 0.5f);
    // Centre (1,1,1) turned a quarter about z, then moved by 10 along x.
    expectBox(boundsOf(o), {7.99f, -0.01f, -0.01f}, {10.01f, 2.01f, 2.01f});
    EXPECT_NE(flags(o) & kObjectBoundsExact, 0u);
}

// After the swap a and b still name slots, not objects: slot a holds what was created as b. The
// handles keep their address and get the new index, so whoever holds a handle still reaches the
// same object.
TEST_F(ObjectStoreTest, SwapSlotsExchangesTwoObjectsAndRenamesThem) {
    ImpCell& c = cell();
    i32 a = create(boxModel()), b = create(boxModel());
    g_objectData.setCell(a, &c);
    g_objectData.setCell(b, &c);
    g_objectData.setMatrix(b, translation(30, 0, 0));
    int pa = 0, pb = 0;
    g_objectData.setUserPointer(a, &pa);
    g_objectData.setUserPointer(b, &pb);
    request(c, 0.0f);
    ObjectHandle* ha = g_objectData.handle(a);
    ObjectHandle* hb = g_objectData.handle(b);
    DatabaseInstance* ia = g_objectData.getFirstInstance(a);
    broadcasts.calls.clear();

    g_objectDataStorage.swapSlots(a, b);
    EXPECT_EQ(ha->getIndex(), b);
    EXPECT_EQ(hb->getIndex(), a);
    EXPECT_EQ(g_objectData.handle(b), ha);
    EXPECT_EQ(g_objectData.handle(a), hb);
    EXPECT_EQ(g_objectData.record(b).userPointer, &pa);
    EXPECT_EQ(g_objectData.record(a).userPointer, &pb);
    // The object now in slot a was placed at x = 30 and its model centre is at 1, which gives 31.
    EXPECT_NEAR(boundsOf(a).centre().x, 31.0f, 1e-5f);
    EXPECT_EQ(g_objectData.getFirstInstance(b), ia);
    // The database instance moves along with its object, so its index back to the object has to be
    // renamed too.
    EXPECT_EQ(ia->object, b);
    EXPECT_EQ(g_objectData.getFirstInstance(a)->object, a);
    EXPECT_EQ((broadcasts.calls), (std::vector<Call>{{BroadcastRecorder::kSwap, a, b}}));

    // The dirty list follows the handles.
    g_objectData.setMatrix(a, translation(40, 0, 0));
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{a}));
    request(c, 0.1f);
    // A plain move stays on the dirty list after the request that updated its bounds, unlike an
    // update that was due as exact.
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{a}));
    EXPECT_NEAR(boundsOf(a).centre().x, 41.0f, 1e-5f);
}

TEST_F(ObjectStoreTest, InitTakesOneHoldPerArrayAndTheTraversalSetsAreRecordThenBounds) {
    // The fixture's init holds every array once.
    i32 o = create(boxModel());
    int host = 0;
    g_objectData.setUserPointer(o, &host);
    g_objectData.setBitmask(o, 42);

    FastDataSet<ObjectRecord> records;
    FastDataSet<ObjectBounds> bounds;
    readTraversalSets(records, bounds);
    EXPECT_EQ(records.count(), 1);
    EXPECT_EQ(records.get(o)->userPointer, &host);
    EXPECT_EQ(bounds.get(o)->bitmask, 42u);
    // One hold is the store's and one belongs to the set read above. Releasing the set brings the
    // count back to 1.
    EXPECT_EQ(records.source()->holdCount(), 2u);
    EXPECT_EQ(bounds.source()->holdCount(), 2u);
    records.release();
    bounds.release();
    EXPECT_EQ(records.source()->holdCount(), 1u);
}

// Library::init takes the store's holds and Library::exit gives them back with the slots.
TEST(ObjectStoreLifecycle, InitHoldsEveryArrayOnceAndExitEmptiesTheStore) {
    // Called directly because this test checks the library's own start and end, without the
    // fixture.
    QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
    FastDataSet<ObjectRecord> records;
    FastDataSet<ObjectBounds> bounds;
    readTraversalSets(records, bounds);
    EXPECT_EQ(records.source()->holdCount(), 2u);
    EXPECT_EQ(bounds.source()->holdCount(), 2u);
    // The sets must be released before exit. A hold kept here would still be counted afterwards,
    // and the arrays would not reach 0.
    records.release();
    bounds.release();
    QZ::Library::exit();
    // The arrays outlive exit, so they can still be asked for their counts. Exit gives up the
    // store's hold, the pages and the slots, used and free alike.
    EXPECT_EQ(records.source()->holdCount(), 0u);
    EXPECT_EQ(bounds.source()->holdCount(), 0u);
    EXPECT_EQ(records.source()->pageCapacity(), 0);
    EXPECT_EQ(g_objectDataStorage.slotCount(), 0);
    EXPECT_EQ(g_objectDataStorage.freeSlotCount(), 0);
}

} // namespace
