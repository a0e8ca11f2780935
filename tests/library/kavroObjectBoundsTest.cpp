// When object bounds are recomputed and what they become: first placement, one move,
// steady motion, large jumps, re-sent matrices, cells without requests, and the exact
// overlap test. The moving-object scenarios run twice: by direct calls on the store and by
// the host's setters through the API worker.
#include "kavroObjectStoreFixture.hpp"

#include <cmath>

using namespace KavroTest;

namespace {

const Vector3 kExactMin{-0.03f, -0.03f, -0.03f};
const Vector3 kExactMax{2.03f, 4.03f, 6.03f};

Vector3 at(f32 x) { return {x, 0, 0}; }

class ObjectBoundsTest : public ObjectStoreTest {
protected:
    // An object of the (0,0,0)-(2,4,6) model at translate(x, 0, 0) in cell c, placed by
    // a request at time 0.
    i32 placed(ImpCell& c, f32 x) {
        g_currentTime = 0.0f;
        i32 o = create(boxModel());
        g_objectData.setCell(o, &c);
        g_objectData.setMatrix(o, translation(x, 0, 0));
        request(c, 0.0f);
        return o;
    }
    static const ObjectMotion* motion(i32 index) { return g_objectData.links(index).motion; }
};

// How a scenario reaches the store: by direct calls, or by the host's setters through the
// API worker (each applied before the call returns).
enum class Path { kDirect, kThroughTheWorker };

class ObjectBoundsPathTest : public ObjectBoundsTest, public testing::WithParamInterface<Path> {
protected:
    void move(i32 o, const Matrix3x4& m) {
        if (GetParam() == Path::kDirect) {
            g_objectData.setMatrix(o, m);
        } else {
            g_objectData.object(o)->setObjectToCellMatrix(hostMatrix(m));
            sync();
        }
    }
    void setCell(i32 o, ImpCell& c) {
        if (GetParam() == Path::kDirect) {
            g_objectData.setCell(o, &c);
        } else {
            g_objectData.object(o)->setCell(cellOf(&c));
            sync();
        }
    }
    i32 placed(ImpCell& c, f32 x) {
        g_currentTime = 0.0f;
        i32 o = create(boxModel());
        setCell(o, c);
        move(o, translation(x, 0, 0));
        request(c, 0.0f);
        return o;
    }
};

INSTANTIATE_TEST_SUITE_P(Paths, ObjectBoundsPathTest, testing::Values(Path::kDirect, Path::kThroughTheWorker),
                         [](const testing::TestParamInfo<Path>& info) {
                             return info.param == Path::kDirect ? "DirectCall" : "ThroughTheWorker";
                         });

TEST_F(ObjectBoundsTest, FirstPlacementIsExactAndUnlisted) {
    ImpCell& c = cell();
    i32 loose = create(boxModel());
    i32 o = create(boxModel());
    g_objectData.setMatrix(o, translation(10, 0, 0));
    g_objectData.setCell(o, &c);
    EXPECT_TRUE(listed(o));
    EXPECT_FALSE(listed(loose));
    request(c, 0.0f);
    expectBox(boundsOf(o), kExactMin + at(10), kExactMax + at(10));
    EXPECT_FALSE(listed(o));
    EXPECT_EQ(flags(o) & (kObjectFirstPlacementPending | kObjectBoundsExact | kObjectHasMotion), kObjectBoundsExact);
    EXPECT_TRUE(inDatabase(o));
    // Without a cell nothing is scheduled and nothing enters a database.
    g_objectData.setMatrix(loose, translation(5, 0, 0));
    EXPECT_FALSE(listed(loose));
    EXPECT_FALSE(inDatabase(loose));
}

TEST_P(ObjectBoundsPathTest, OneMoveGivesATemporalBoxThatTurnsExactOneSecondLater) {
    ImpCell& c = cell();
    i32 o = placed(c, 10);
    move(o, translation(20, 0, 0));
    EXPECT_TRUE(listed(o));
    EXPECT_EQ(flags(o) & kObjectExactUpdateDue, 0u);

    request(c, 0.5f);
    expectBox(boundsOf(o), {19.764f, -0.436f, -0.636f}, {22.236f, 4.436f, 6.636f});
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{o}));
    EXPECT_FLOAT_EQ(g_objectData.bounds(o).dueTime, 1.5f);
    EXPECT_EQ(flags(o) & (kObjectHasMotion | kObjectBoundsExact | kObjectExactUpdateDue),
              kObjectHasMotion | kObjectExactUpdateDue);
    ASSERT_NE(motion(o), nullptr);
    EXPECT_EQ(motion(o)->velocity, Vector3());
    EXPECT_NEAR(motion(o)->position.x, 20.0f, 1e-5f);
    expectPlaced(o);

    const AABB temporal = boundsOf(o);
    request(c, 1.0f);
    expectBox(boundsOf(o), temporal.min, temporal.max, 0.0f);
    EXPECT_TRUE(listed(o));
    expectPlaced(o);

    request(c, 1.5f);
    expectBox(boundsOf(o), kExactMin + at(20), kExactMax + at(20));
    EXPECT_FALSE(listed(o));
    EXPECT_EQ(flags(o) & (kObjectHasMotion | kObjectBoundsExact), kObjectBoundsExact);
    EXPECT_EQ(motion(o), nullptr);
    expectPlaced(o);
}

// Moves by 1.25 every 1/8 s (10 units per second), then stops.
TEST_P(ObjectBoundsPathTest, SteadyMotionStretchesAlongTheVelocityAndSettlesAfterTheLastMove) {
    ImpCell& c = cell();
    i32 o = placed(c, 0);
    const f32 step = 0.125f;
    int quietRequests = 0, stretchedChanges = 0;
    f32 time = 0.0f;
    for (int k = 1; k <= 24; ++k) {
        SCOPED_TRACE(k);
        const f32 x = 1.25f * f32(k);
        move(o, translation(x, 0, 0));
        const AABB before = boundsOf(o);
        time = step * f32(k);
        request(c, time);
        EXPECT_TRUE(listed(o));
        EXPECT_EQ(flags(o) & kObjectBoundsExact, 0u);
        const AABB now = boundsOf(o);
        const AABB exact = [&] {
            AABB e;
            e.set(kExactMin + at(x), kExactMax + at(x));
            return e;
        }();
        EXPECT_TRUE(now.contains(exact));
        expectPlaced(o);
        if (now.min == before.min && now.max == before.max) {
            ++quietRequests;
            continue;
        }
        if (motion(o)->velocity.x == 10.0f) {
            // 1.2 times the exact box about its centre, max.x moved on by 0.6 x 10.
            ++stretchedChanges;
            expectBox(now, {x + 1.0f - 1.236f, -0.436f, -0.636f}, {x + 1.0f + 1.236f + 6.0f, 4.436f, 6.636f}, 1e-4f);
        }
    }
    EXPECT_GT(quietRequests, 4);
    EXPECT_GT(stretchedChanges, 1);
    EXPECT_FLOAT_EQ(motion(o)->velocity.x, 10.0f);

    // Stopped: exact once a second has passed since the last update that listed it.
    const f32 lastMove = time;
    while (listed(o)) {
        time += step;
        request(c, time);
        ASSERT_LE(time, lastMove + 1.0f + step);
    }
    expectBox(boundsOf(o), kExactMin + at(30), kExactMax + at(30));
    EXPECT_EQ(flags(o) & (kObjectHasMotion | kObjectBoundsExact), kObjectBoundsExact);
}

TEST_P(ObjectBoundsPathTest, PredictedTravelOfTenDiagonalsResetsToTheExactBox) {
    // |e|^2 = 2.06^2 + 4.06^2 + 6.06^2; the reset starts at 0.6 v = 10 |e|, v about 126.3.
    struct Case {
        f32 speed;
        bool reset;
    };
    for (const Case k : {Case{100.0f, false}, Case{200.0f, true}}) {
        SCOPED_TRACE(k.speed);
        ImpCell& c = cell();
        i32 o = placed(c, 0);
        move(o, translation(1, 0, 0));
        request(c, 0.5f);
        ASSERT_NE(motion(o), nullptr);
        request(c, 1.0f);
        // Sampled half a second after the record was made.
        const f32 x = 1.0f + k.speed * 0.5f;
        move(o, translation(x, 0, 0));
        EXPECT_FLOAT_EQ(motion(o)->velocity.x, k.speed);
        const AABB before = boundsOf(o);
        request(c, 1.25f);
        EXPECT_FALSE(boundsOf(o).min == before.min && boundsOf(o).max == before.max);
        expectPlaced(o);
        EXPECT_TRUE(listed(o));
        if (k.reset) {
            expectBox(boundsOf(o), kExactMin + at(x), kExactMax + at(x), 1e-4f);
            EXPECT_EQ(motion(o)->velocity, Vector3());
            EXPECT_FLOAT_EQ(motion(o)->time, 1.25f);
        } else {
            expectBox(boundsOf(o), {x + 1.0f - 1.236f, -0.436f, -0.636f},
                      {x + 1.0f + 1.236f + 0.6f * k.speed, 4.436f, 6.636f}, 1e-4f);
        }
        release(o);
    }
}

// A moving object given a matrix that is not a number records a velocity that is not one;
// once its matrix is valid again its bounds hold its box and it is back in the database.
TEST_F(ObjectBoundsTest, PredictionThatIsNotANumberFallsBackToTheExactBox) {
    ImpCell& c = cell();
    i32 o = placed(c, 0);
    g_objectData.setMatrix(o, translation(1, 0, 0));
    request(c, 0.5f);
    ASSERT_NE(motion(o), nullptr);
    g_currentTime = 1.0f;
    g_objectData.setMatrix(o, translation(std::nanf(""), 0, 0));
    request(c, 1.25f);
    EXPECT_FALSE(inDatabase(o));
    g_currentTime = 1.5f;
    g_objectData.setMatrix(o, translation(30, 0, 0));
    request(c, 1.75f);
    AABB exact;
    exact.set(kExactMin + at(30), kExactMax + at(30));
    EXPECT_TRUE(boundsOf(o).contains(exact));
    expectPlaced(o);
    EXPECT_TRUE(listed(o));
    EXPECT_EQ(motion(o)->velocity, Vector3());
}

TEST_P(ObjectBoundsPathTest, ReSentUnchangedMatrixSettlesToExactBounds) {
    ImpCell& c = cell();
    i32 o = create(boxModel());
    setCell(o, c);
    request(c, 0.0f);
    // One move, then the host repeats its matrix every frame for 5 s.
    const Matrix3x4 m = rotationZ(0.8f, 0.6f, {3.3f, 1.7f, 0.9f});
    f32 time = 0.0f;
    for (int frame = 0; frame < 40; ++frame) {
        move(o, m);
        time += 0.125f;
        request(c, time);
        if (frame == 0) {
            ASSERT_FALSE(equalWords(g_objectData.getObjectToCellMatrix(o).m, m.m, kMatrix3x4Elements))
                << "the matrix must not survive the round trip bit for bit";
        }
    }
    EXPECT_FALSE(listed(o));
    EXPECT_EQ(flags(o) & (kObjectHasMotion | kObjectBoundsExact), kObjectBoundsExact);
    g_objectData.computeWorldBounds(o);
    const AABB exact = boundsOf(o);
    request(c, time + 0.125f);
    expectBox(boundsOf(o), exact.min, exact.max, 0.0f);
}

TEST_F(ObjectBoundsTest, ReSentMatrixStillSamplesTheVelocity) {
    ImpCell& c = cell();
    i32 o = placed(c, 0);
    g_objectData.setMatrix(o, translation(2, 0, 0));
    request(c, 0.25f);
    g_currentTime = 0.75f;
    g_objectData.setMatrix(o, translation(7, 0, 0));
    EXPECT_FLOAT_EQ(motion(o)->velocity.x, 10.0f);
    g_currentTime = 0.875f;
    g_objectData.setMatrix(o, translation(7, 0, 0));
    EXPECT_FLOAT_EQ(motion(o)->velocity.x, 10.0f);
    g_currentTime = 1.125f;
    g_objectData.setMatrix(o, translation(7, 0, 0));
    EXPECT_EQ(motion(o)->velocity, Vector3());
}

TEST_P(ObjectBoundsPathTest, ObjectsOfACellWithoutRequestsKeepTheirBounds) {
    ImpCell& watched = cell();
    ImpCell& unwatched = cell();
    i32 seen = placed(watched, 0);
    i32 o = create(boxModel());
    setCell(o, unwatched);
    move(o, translation(10, 0, 0));
    request(unwatched, 0.0f);
    const AABB old = boundsOf(o);
    move(o, translation(20, 0, 0));
    move(seen, translation(20, 0, 0));
    for (f32 t = 0.5f; t < 5.0f; t += 0.5f)
        request(watched, t);
    expectBox(boundsOf(o), old.min, old.max, 0.0f);
    EXPECT_EQ(dirtyList(unwatched), (std::vector<i32>{o}));
    EXPECT_FALSE(listed(seen));
    request(unwatched, 5.0f);
    EXPECT_NEAR(boundsOf(o).centre().x, 21.0f, 1e-5f);
}

TEST_F(ObjectBoundsTest, DirtyListKeepsNewEntriesAtTheHeadAndReAppendsAtTheTail) {
    ImpCell& c = cell();
    i32 a = placed(c, 0), b = placed(c, 10), d = placed(c, 20);
    g_objectData.setMatrix(a, translation(1, 0, 0));
    g_objectData.setMatrix(b, translation(11, 0, 0));
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{b, a}));
    request(c, 0.25f);
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{b, a}));
    g_objectData.setMatrix(d, translation(21, 0, 0));
    g_objectData.setMatrix(a, translation(2, 0, 0));
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{a, d, b}));
    request(c, 0.5f);
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{b, a, d}));
    EXPECT_FLOAT_EQ(g_objectData.bounds(b).dueTime, 1.25f);
    EXPECT_FLOAT_EQ(g_objectData.bounds(d).dueTime, 1.5f);
    // Leaving the cell unlinks from the middle.
    g_objectData.setCell(a, nullptr);
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{b, d}));
    EXPECT_FALSE(listed(a));
    request(c, 1.25f);
    EXPECT_EQ(dirtyList(c), (std::vector<i32>{d}));
    release(d);
    EXPECT_TRUE(dirtyList(c).empty());
    EXPECT_EQ(c.m_dirtyTail, nullptr);
}

// A moved object goes to the head from wherever it stands in the list; both directions of
// the links and the tail stay consistent.
TEST_F(ObjectBoundsTest, MovedObjectGoesToTheHeadFromAnyPlaceInTheDirtyList) {
    ImpCell& c = cell();
    i32 a = placed(c, 0), b = placed(c, 10), d = placed(c, 20);
    auto backwards = [&] {
        std::vector<i32> out;
        for (ObjectHandle* h = c.m_dirtyTail; h; h = g_objectData.links(h->getIndex()).dirtyPrevious)
            out.insert(out.begin(), h->getIndex());
        return out;
    };
    const struct {
        i32 moved;
        std::vector<i32> after;
    } steps[] = {
        {a, {a}}, {b, {b, a}}, {d, {d, b, a}},
        {b, {b, d, a}},  // from the middle
        {b, {b, d, a}},  // already the head
        {a, {a, b, d}},  // from the tail
    };
    f32 x = 100;
    for (const auto& step : steps) {
        g_objectData.setMatrix(step.moved, translation(x += 1, 0, 0));
        EXPECT_EQ(dirtyList(c), step.after);
        EXPECT_EQ(backwards(), step.after);
        EXPECT_EQ(g_objectData.links(step.after.front()).dirtyPrevious, nullptr);
    }
}

TEST_F(ObjectBoundsTest, IntersectsBoxTouchingContainingAndOriented) {
    ImpCell& c = cell();
    i32 o = create(boxModel());
    g_objectData.setCell(o, &c);
    // A quarter of a turn about z is still an axis-aligned box; an eighth is not.
    const f32 r = std::sqrt(0.5f);
    g_objectData.setMatrix(o, rotationZ(r, r, {-1, -2, -3}));
    request(c, 0.0f);
    const AABB b = boundsOf(o);
    auto box = [](Vector3 lo, Vector3 hi) {
        AABB x;
        x.set(lo, hi);
        return x;
    };
    EXPECT_FALSE(g_objectData.intersectsBox(o, box(b.max, b.max + Vector3(1, 1, 1))));
    const Vector3 belowX(b.min.x - 1, b.min.y, b.min.z);
    EXPECT_FALSE(g_objectData.intersectsBox(o, box(belowX, Vector3(b.min.x, b.max.y, b.max.z))));
    EXPECT_TRUE(g_objectData.intersectsBox(o, box(b.min - Vector3(1, 1, 1), b.max + Vector3(1, 1, 1))));
    // Inside the bounds' corner but outside the turned box.
    const Vector3 corner = b.max - Vector3(0.3f, 0.3f, 0.3f);
    EXPECT_FALSE(g_objectData.intersectsBox(o, box(corner, b.max + Vector3(1, 1, 1))));
    // Inside the bounds near the centre.
    const Vector3 centre = b.centre();
    EXPECT_TRUE(g_objectData.intersectsBox(o, box(centre, centre + Vector3(0.1f, 0.1f, 0.1f))));

    // A listed object is tested against its exact box.
    g_objectData.setMatrix(o, translation(100, 0, 0));
    EXPECT_TRUE(g_objectData.intersectsBox(o, box({99, -1, -1}, {103, 5, 7})));
    expectBox(boundsOf(o), kExactMin + at(100), kExactMax + at(100));
}

} // namespace
