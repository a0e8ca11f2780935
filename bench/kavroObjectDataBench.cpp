// Bounds upkeep of moving objects: the object store's matrix setter and one request's
// dirty-object pass, against recomputing each moved object's exact box at once, which is
// what a host without the store would write. Both move the same objects each frame. The
// store's side also keeps its cell's database in step; the alternative does no database
// work at all, so its lead is an upper bound of what the store costs over bounds alone.
#include "kavro.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCell.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroObjectData.hpp"
#include "kavroWrapper.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Kavro;

namespace {

constexpr i32 kObjects = 10000;
// One object in kMovingEvery moves each frame.
constexpr i32 kMovingEvery = 10;
constexpr f32 kFrameSeconds = 1.0f / 60.0f;

Matrix3x4 placement(i32 i, f32 time) {
    Matrix3x4 m = Matrix3x4::identity();
    f32 c = std::cos(time), s = std::sin(time);
    m(0, 0) = c;
    m(0, 1) = -s;
    m(1, 0) = s;
    m(1, 1) = c;
    m.setColumn(3, Vector3(f32(i % 100) * 10.0f + time * 5.0f, f32(i / 100) * 10.0f, 0.0f));
    return m;
}

// A library with one cell of kObjects objects, built through the interface; the worker
// waits while the benchmark drives the store.
struct Scene {
    QZ::OBBModel* model = nullptr;
    QZ::Cell* cell = nullptr;
    std::vector<QZ::Object*> objects;

    Scene() {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        model = QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(2, 4, 6));
        cell = QZ::Cell::create();
        for (i32 i = 0; i < kObjects; ++i) {
            QZ::Object* o = QZ::Object::create(model);
            o->setCell(cell);
            objects.push_back(o);
        }
        finishAPICommands();
        g_currentTime = 0.0f;
        for (i32 i = 0; i < kObjects; ++i)
            g_objectData.setMatrix(i, placement(i, 0.0f));
        g_objectData.processDirtyObjects(*impCellOf(cell));
    }
    ~Scene() {
        for (QZ::Object* o : objects)
            o->release();
        cell->release();
        model->release();
        QZ::Library::exit();
    }
};

void BM_StoreMovingObjects(benchmark::State& state) {
    Scene scene;
    ImpCell& cell = *impCellOf(scene.cell);
    f32 time = 0.0f;
    for (auto _ : state) {
        for (i32 i = 0; i < kObjects; i += kMovingEvery)
            g_objectData.setMatrix(i, placement(i, time));
        time += kFrameSeconds;
        g_currentTime = time;
        g_objectData.processDirtyObjects(cell);
    }
    state.SetItemsProcessed(state.iterations() * (kObjects / kMovingEvery));
}
BENCHMARK(BM_StoreMovingObjects);

// The same moves with each moved object's world box and exact bounds recomputed at once,
// and no database update.
void BM_ExactBoundsAtEveryMove(benchmark::State& state) {
    Matrix3x4 model = Matrix3x4::identity();
    model(0, 0) = 1.03f;
    model(1, 1) = 2.03f;
    model(2, 2) = 3.03f;
    model.setColumn(3, Vector3(1, 2, 3));
    std::vector<Matrix3x4> world(kObjects);
    std::vector<AABB> bounds(kObjects);
    f32 time = 0.0f;
    for (auto _ : state) {
        for (i32 i = 0; i < kObjects; i += kMovingEvery) {
            multiplyAffine(world[i], model, placement(i, time));
            const Matrix3x4& w = world[i];
            Vector3 half;
            for (u32 r = 0; r < 3; ++r)
                half[r] = std::fabs(w(r, 0)) + std::fabs(w(r, 1)) + std::fabs(w(r, 2));
            bounds[i].set(w.getColumn(3) - half, w.getColumn(3) + half);
            bounds[i].makeNonDegenerate();
        }
        time += kFrameSeconds;
        benchmark::DoNotOptimize(bounds.data());
    }
    state.SetItemsProcessed(state.iterations() * (kObjects / kMovingEvery));
}
BENCHMARK(BM_ExactBoundsAtEveryMove);

} // namespace
