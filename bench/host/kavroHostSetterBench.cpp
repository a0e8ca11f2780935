// The setter engines call most, as a host linking libkavro.so sees it: every object of a
// cell moved once per frame, each object its own, and the frame ended by the finish
// barrier, so that the figure includes the worker applying every call. From one host
// thread and from four, each moving its own share of the objects.
#include "kavro.hpp"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Kavro::QZ;

namespace {

constexpr int kMaxThreads = 4;
// Objects of the scene, each moved once per frame (ten frames make 10^6 calls). The
// teardown of a scene walks the pools' chunk lists per object, so ten times this many
// would spend most of the benchmark in it.
constexpr int kObjects = 100000;

struct HostScene {
    Cell* cell = nullptr;
    OBBModel* model = nullptr;
    std::vector<Object*> objects;

    void build(int count) {
        Library::init(LibraryDefs::ROW_MAJOR, nullptr);
        cell = Cell::create();
        model = OBBModel::create(Kavro::Vector3(-1, -1, -1), Kavro::Vector3(1, 1, 1));
        objects.resize(size_t(count));
        for (int i = 0; i < count; ++i) {
            objects[size_t(i)] = Object::create(model);
            objects[size_t(i)]->setObjectToCellMatrix(placement(i, 0));
            objects[size_t(i)]->setCell(cell);
        }
        Library::textCommand(nullptr, "finish_api_commands");
    }
    void tearDown() {
        for (Object* object : objects)
            object->release();
        objects.clear();
        model->release();
        cell->release();
        Library::exit();
    }
    // Object i on a grid, shifted a little each frame.
    static Kavro::Matrix4x4 placement(int i, int frame) {
        Kavro::Matrix4x4 m = {};
        m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
        m.m[3] = float(i % 1000) * 4.0f + float(frame & 7) * 0.25f;
        m.m[7] = float(i / 1000) * 4.0f;
        return m;
    }
};

HostScene g_hostScene;

void hostMovesEveryObject(benchmark::State& state) {
    const int count = int(state.range(0));
    if (state.thread_index() == 0)
        g_hostScene.build(count);
    const int share = count / state.threads();
    const int first = share * state.thread_index();
    int frame = 0;
    for (auto _ : state) {
        ++frame;
        for (int i = first; i < first + share; ++i)
            g_hostScene.objects[size_t(i)]->setObjectToCellMatrix(HostScene::placement(i, frame));
        Library::textCommand(nullptr, "finish_api_commands");
    }
    state.SetItemsProcessed(state.iterations() * share);
    if (state.thread_index() == 0)
        g_hostScene.tearDown();
}

} // namespace

BENCHMARK(hostMovesEveryObject)
    ->Arg(kObjects)
    ->Threads(1)
    ->Threads(kMaxThreads)
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly();
