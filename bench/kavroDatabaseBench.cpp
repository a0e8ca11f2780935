// The spatial database per request (updates of the objects that moved, then the budgeted
// reshaping) for 10,000 and 100,000 objects with 1% of them moving, and a box query
// through the node records against testing every object's bounds.
#include "kavro.hpp"
#include "kavroDatabase.hpp"
#include "kavroDatabaseWalker.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroObjectData.hpp"
#include "kavroRandom.hpp"
#include "kavroWrapper.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <vector>

using namespace Kavro;

namespace {

AABB makeBox(const Vector3& min, const Vector3& max) {
    AABB b;
    b.set(min, max);
    return b;
}

// One database with n objects (made through the interface, in no cell) of 1 to 3 units at
// a constant density over a level whose area grows with n, organised completely before
// the measurement.
class BenchScene {
public:
    explicit BenchScene(i32 n) {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        m_model = QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
        for (i32 i = 0; i < n; ++i)
            m_objects.push_back(QZ::Object::create(m_model));
        finishAPICommands();
        m_database = std::make_unique<IDatabase>();
        g_currentCameraFrame = 1;
        m_side = 6.0f * std::sqrt(f32(n));
        m_random.seed(99);
        for (i32 i = 0; i < n; ++i) {
            const i32 o = HandleAccess::handle(m_objects[size_t(i)])->getIndex();
            g_objectData.record(o).flags &= ~(kObjectAlwaysVisible | kObjectBoundsExact);
            Vector3 p(uniform(0, m_side), uniform(0, m_side), uniform(0, 20));
            Vector3 s(uniform(1, 3), uniform(1, 3), uniform(1, 3));
            g_objectData.bounds(o).setBox(makeBox(p, p + s));
            m_database->insertObject(o);
        }
        Database& db = *m_database->database();
        db.update();
        while (db.dirtyHead())
            db.processDirtyNodes(1 << 20);
        for (i32 r = 0; r < 40; ++r)
            request();
    }
    ~BenchScene() {
        m_database.reset();
        for (QZ::Object* o : m_objects)
            o->release();
        m_model->release();
        QZ::Library::exit();
    }

    f32 uniform(f32 lo, f32 hi) { return lo + (hi - lo) * m_random.nextFloat(); }
    f32 side() const { return m_side; }
    i32 objectCount() const { return i32(m_objects.size()); }
    IDatabase& database() { return *m_database; }

    // The first 1% of the objects take a step, then the database is updated.
    void request() {
        const i32 movers = objectCount() / 100;
        for (i32 o = 0; o < movers; ++o) {
            AABB b = g_objectData.bounds(o).box();
            Vector3 d(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
            g_objectData.bounds(o).setBox(makeBox(b.min + d, b.max + d));
            m_database->updateObject(o);
        }
        ++g_currentCameraFrame;
        m_database->update();
    }

    AABB randomQuery() {
        Vector3 p(uniform(0, m_side - 30), uniform(0, m_side - 30), 0);
        return makeBox(p, p + Vector3(30, 30, 20));
    }

private:
    Random m_random;
    QZ::OBBModel* m_model = nullptr;
    std::vector<QZ::Object*> m_objects;
    std::unique_ptr<IDatabase> m_database;
    f32 m_side = 0;
};

void databaseUpdate(benchmark::State& state) {
    BenchScene scene(i32(state.range(0)));
    for (auto _ : state)
        scene.request();
    state.counters["nodes"] = f64(scene.database().database()->nodeCount());
}

bool overlaps(const AABB& a, const AABB& b) {
    for (u32 axis = 0; axis < 3; ++axis)
        if (a.max[axis] <= b.min[axis] || a.min[axis] >= b.max[axis])
            return false;
    return true;
}

// The objects a 30 x 30 x 20 box finds through the node records (a reader's page-table
// copies, as the traversal walks them). The walk is the tests' reader of the records
// (tests/support/kavroDatabaseWalker.hpp), not library code: this measures the hierarchy
// the database builds, until the traversal exists to walk it.
void testWalkerBoxQuery(benchmark::State& state) {
    BenchScene scene(i32(state.range(0)));
    KavroTest::DatabaseWalker walker;
    const i32 root = scene.database().getRootNodeIndex();
    const i32 unbounded = scene.database().getUnboundedNodeIndex();
    f64 visited = 0, tested = 0;
    for (auto _ : state) {
        AABB q = scene.randomQuery();
        i32 hits = 0, listed = 0;
        visited += walker.query(root, unbounded, q, [&](i32 o) {
            ++listed;
            hits += overlaps(g_objectData.bounds(o).box(), q) ? 1 : 0;
        });
        tested += listed;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["nodesVisited"] = benchmark::Counter(visited, benchmark::Counter::kAvgIterations);
    // Objects listed by the visited nodes (a straddler once per instance), each tested.
    state.counters["objectsTested"] = benchmark::Counter(tested, benchmark::Counter::kAvgIterations);
}

// The same boxes tested against every object's bounds.
void bruteForceBoxQuery(benchmark::State& state) {
    BenchScene scene(i32(state.range(0)));
    const i32 n = scene.objectCount();
    for (auto _ : state) {
        AABB q = scene.randomQuery();
        i32 hits = 0;
        for (i32 o = 0; o < n; ++o)
            hits += overlaps(g_objectData.bounds(o).box(), q) ? 1 : 0;
        benchmark::DoNotOptimize(hits);
    }
    state.counters["objectsTested"] = f64(n);
}

} // namespace

BENCHMARK(databaseUpdate)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(testWalkerBoxQuery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(bruteForceBoxQuery)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
