// Scenes that stress the shape of a cell's hierarchy: many objects of one identical box
// (first request, later requests, node indices made over many such cells) and one object
// far away from the rest (depth, largest leaf and the cost of a small box query while it
// is there and after it has left), each against a control of spread objects.
#include "kavro.hpp"
#include "kavroDatabase.hpp"
#include "kavroDatabaseWalker.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroObjectData.hpp"
#include "kavroRandom.hpp"
#include "kavroWrapper.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <vector>

using namespace Kavro;

namespace {

AABB makeBox(const Vector3& min, const Vector3& max) {
    AABB b;
    b.set(min, max);
    return b;
}

const AABB kCoincidentBox = makeBox(Vector3(10, 10, 10), Vector3(12, 11, 13));

// Cells' databases over objects made through the interface (in no cell) whose bounds the
// scene sets directly; requests update one database at the next frame stamp.
class ShapeScene {
public:
    ShapeScene() {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        m_model = QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
        finishAPICommands();
        g_currentCameraFrame = 1;
        m_random.seed(7);
    }
    ~ShapeScene() {
        m_cells.clear();
        for (QZ::Object* o : m_objects)
            if (o)
                o->release();
        m_model->release();
        QZ::Library::exit();
    }
    ShapeScene(const ShapeScene&) = delete;
    ShapeScene& operator=(const ShapeScene&) = delete;

    i32 addCell() {
        m_cells.push_back(std::make_unique<IDatabase>());
        return i32(m_cells.size()) - 1;
    }
    IDatabase& cell(i32 c) { return *m_cells[size_t(c)]; }

    // count objects of one box, or spread over a 100 x 100 x 10 level, 1 to 3 units each.
    void addObjects(i32 c, i32 count, const AABB* sameBox = nullptr) {
        const size_t first = m_objects.size();
        for (i32 i = 0; i < count; ++i)
            m_objects.push_back(QZ::Object::create(m_model));
        finishAPICommands();
        for (size_t k = first; k < m_objects.size(); ++k) {
            if (sameBox) {
                place(c, k, *sameBox);
                continue;
            }
            Vector3 p(uniform(0, 100), uniform(0, 100), uniform(0, 10));
            Vector3 s(uniform(1, 3), uniform(1, 3), uniform(1, 3));
            place(c, k, makeBox(p, p + s));
        }
    }
    // The object's slot, for removal.
    size_t addObject(i32 c, const AABB& box) {
        addObjects(c, 1, &box);
        return m_objects.size() - 1;
    }
    void removeObject(i32 c, size_t k) {
        cell(c).removeObject(index(k));
        m_objects[k]->release();
        m_objects[k] = nullptr;
        finishAPICommands();
    }

    void request(i32 c) {
        ++g_currentCameraFrame;
        cell(c).update();
    }
    // The first 1% of the spread objects (made first) take a small step, then a request.
    void moveAndRequest(i32 c, i32 spread) {
        for (i32 k = 0; k < spread / 100; ++k) {
            const i32 o = index(size_t(k));
            AABB b = g_objectData.bounds(o).box();
            Vector3 d(uniform(-1, 1), uniform(-1, 1), uniform(-0.2f, 0.2f));
            g_objectData.bounds(o).setBox(makeBox(b.min + d, b.max + d));
            cell(c).updateObject(o);
        }
        request(c);
    }
    i32 dirtyNodes(i32 c) {
        i32 count = 0;
        for (DatabaseNode* n = cell(c).database()->dirtyHead(); n; n = n->dirtyNext)
            count += Database::record(n).dirty ? 1 : 0;
        return count;
    }

    // Deepest leaf (the root at depth 1) and the most instances in one leaf.
    struct Shape {
        i32 depth = 0;
        i32 largestLeaf = 0;
    };
    Shape shape(i32 c) {
        Shape s;
        measure(cell(c).getRootNodeIndex(), 1, s);
        return s;
    }

    // Objects listed by the nodes a 5 x 5 x 10 box at the level's middle meets.
    i32 listedBySmallQuery(i32 c, const KavroTest::DatabaseWalker& walker) {
        i32 listed = 0;
        walker.query(cell(c).getRootNodeIndex(), cell(c).getUnboundedNodeIndex(),
                     makeBox(Vector3(50, 50, 0), Vector3(55, 55, 10)), [&](i32) { ++listed; });
        return listed;
    }

private:
    f32 uniform(f32 lo, f32 hi) { return lo + (hi - lo) * m_random.nextFloat(); }
    i32 index(size_t k) const { return HandleAccess::handle(m_objects[k])->getIndex(); }

    void place(i32 c, size_t k, const AABB& box) {
        const i32 o = index(k);
        g_objectData.record(o).flags &= ~(kObjectAlwaysVisible | kObjectBoundsExact);
        g_objectData.bounds(o).setBox(box);
        cell(c).insertObject(o);
    }

    void measure(i32 index, i32 depth, Shape& s) {
        const DatabaseNodeRecord& r = Database::record(index);
        if (r.child[0] == kNoNode && r.child[1] == kNoNode) {
            s.depth = std::max(s.depth, depth);
            s.largestLeaf = std::max(s.largestLeaf, r.instanceCount);
            return;
        }
        for (i32 child : r.child)
            if (child != kNoNode)
                measure(child, depth + 1, s);
    }

    Random m_random;
    QZ::OBBModel* m_model = nullptr;
    std::vector<QZ::Object*> m_objects;
    std::vector<std::unique_ptr<IDatabase>> m_cells;
};

// The first request of a cell of range(0) objects of one box (range(1) = 0) or of spread
// objects (range(1) = 1), and the node indices it made.
void firstRequest(benchmark::State& state) {
    f64 nodes = 0;
    for (auto _ : state) {
        state.PauseTiming();
        auto scene = std::make_unique<ShapeScene>();
        const i32 c = scene->addCell();
        scene->addObjects(c, i32(state.range(0)), state.range(1) ? nullptr : &kCoincidentBox);
        state.ResumeTiming();
        scene->request(c);
        state.PauseTiming();
        nodes = Database::getLiveNodeCount();
        scene.reset();
        state.ResumeTiming();
    }
    state.counters["nodeIndices"] = nodes;
}

// Each later request of a cell of range(1) spread objects and range(0) of one box, after
// 40 requests; and the nodes still dirty then.
void laterRequest(benchmark::State& state) {
    ShapeScene scene;
    const i32 c = scene.addCell();
    scene.addObjects(c, i32(state.range(1)));
    scene.addObjects(c, i32(state.range(0)), &kCoincidentBox);
    for (i32 r = 0; r < 40; ++r)
        scene.request(c);
    for (auto _ : state)
        scene.request(c);
    state.counters["dirtyNodes"] = scene.dirtyNodes(c);
    state.counters["nodeIndices"] = Database::getLiveNodeCount();
}

// 160 cells of 201 objects of one box, one request each: the node indices in use after.
void manyCoincidentCells(benchmark::State& state) {
    f64 nodes = 0;
    for (auto _ : state) {
        ShapeScene scene;
        for (i32 k = 0; k < 160; ++k) {
            const i32 c = scene.addCell();
            scene.addObjects(c, 201, &kCoincidentBox);
            scene.request(c);
        }
        nodes = Database::getLiveNodeCount();
    }
    state.counters["nodeIndices"] = nodes;
}

// A 5 x 5 query in a cell of 5,000 spread objects, 1% of them moving at each request:
// range(0) = 0 without a far object, 1 with one at 1e30 (300 requests after it came), 2
// after it has left again (3,000 requests after that).
void farObjectQuery(benchmark::State& state) {
    ShapeScene scene;
    const i32 c = scene.addCell();
    constexpr i32 kSpread = 5000;
    scene.addObjects(c, kSpread);
    for (i32 r = 0; r < 300; ++r)
        scene.moveAndRequest(c, kSpread);
    if (state.range(0) >= 1) {
        const size_t far = scene.addObject(c, makeBox(Vector3(1e30f, 1e30f, 1e30f), Vector3(1e30f, 1e30f, 1e30f)));
        for (i32 r = 0; r < 300; ++r)
            scene.moveAndRequest(c, kSpread);
        if (state.range(0) == 2) {
            scene.removeObject(c, far);
            for (i32 r = 0; r < 3000; ++r)
                scene.moveAndRequest(c, kSpread);
        }
    }
    KavroTest::DatabaseWalker walker;
    i32 listed = 0;
    for (auto _ : state)
        benchmark::DoNotOptimize(listed = scene.listedBySmallQuery(c, walker));
    const ShapeScene::Shape shape = scene.shape(c);
    state.counters["depth"] = shape.depth;
    state.counters["largestLeaf"] = shape.largestLeaf;
    state.counters["listed"] = listed;
}

} // namespace

BENCHMARK(firstRequest)->Args({1600, 0})->Args({6400, 0})->Args({6400, 1})->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(laterRequest)->Args({1600, 0})->Args({6400, 0})->Args({1000, 20000})->Args({0, 20000})
    ->Unit(benchmark::kMicrosecond);
BENCHMARK(manyCoincidentCells)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(farObjectQuery)->Arg(0)->Arg(1)->Arg(2)->Unit(benchmark::kMicrosecond);
