// A frame of a camera through the interface in a cell whose data hides half its objects:
// the data as a filter before occlusion queries against occlusion queries alone on the same
// scene, with the queries issued per frame as a counter (the queries the filter saves).
#include "kavroHarnessCamera.hpp"
#include "kavroHarnessScene.hpp"
#include "kavroPrecompScenes.hpp"

#include <benchmark/benchmark.h>

#include <memory>

using namespace Kavro;

namespace {

using Defs = QZ::LibraryDefs;

class BenchServices : public Defs::GraphicsServices {
public:
    void* allocateQueryObject() override { return m_handedOut < kTokens ? &m_tokens[m_handedOut++] : nullptr; }
    void releaseQueryObject(void*) override {}

private:
    static constexpr int kTokens = 20000;
    char m_tokens[kTokens] = {};
    int m_handedOut = 0;
};

// Reads every record and answers every query "visible".
class BenchHost : public QZ::Commander {
public:
    explicit BenchHost(Defs::GraphicsServices* services) : Commander(services) {}
    void command(Command code) override {
        if (code == VISIBLE_OBJECTS)
            for (int i = 0, n = getDataCount(); i < n; ++i)
                sink += reinterpret_cast<uintptr_t>(getObjectData(i)->getUserPointer());
        if (code == QUERY_RESULTS)
            for (int i = 0, n = getDataCount(); i < n; ++i)
                getOcclusionQueryResultData(i)->setResult(1);
    }
    uintptr_t sink = 0;
};

// n small boxes spread over [0,10] x [4,6] x [2,10], data object i carrying id 1000 + i;
// from the camera's cell the data sees the first half.
struct BenchWorld {
    explicit BenchWorld(u32 n) {
        std::vector<u32> ids, half;
        for (u32 i = 0; i < n; ++i) {
            ids.push_back(1000 + i);
            const u32 side = 32;
            boxes.push_back(axisAlignedBox(
                Vector3(0.3f + 9.4f * f32(i % side) / side, 5.0f, 2.2f + 7.6f * f32(i / side % side) / side),
                Vector3(0.1f, 0.1f, 0.1f)));
            if (i < n / 2)
                half.push_back(i);
        }
        Test::TomeWorld world = Test::worldWithIds(ids);
        world.tiles[0].rowObjects = {half, world.tiles[0].rowObjects[1]};
        tome = Test::buildTome(world);
    }
    std::vector<HarnessBox> boxes;
    Test::TomeBytes tome;
};

void frames(benchmark::State& state, u32 properties) {
    QZ::Library::init(Defs::ROW_MAJOR, nullptr);
    {
        BenchWorld world(u32(state.range(0)));
        HarnessScene scene(world.boxes, Defs::ROW_MAJOR);
        for (size_t i = 0; i < scene.objects().size(); ++i)
            scene.objects()[i]->setTomeID(u32(1000 + i));
        scene.cell()->setTome(world.tome.tome());
        BenchServices services;
        BenchHost host(&services);
        QZ::Camera* camera = QZ::Camera::create();
        camera->setCell(scene.cell());
        camera->setFrustum(harnessFrustum(1.2f, 0.1f, 100.0f));
        camera->setProperties(properties);
        camera->setCameraToCellMatrix(harnessCameraToCell(Vector3(2.5f, 5.0f, 0.5f), Vector3(0, 0, 1), Defs::ROW_MAJOR));
        auto frame = [&] {
            camera->resolveVisibility();
            camera->processVisibility(&host);
        };
        for (int i = 0; i < 5; ++i)
            frame();
        QZ::Library::resetStatistics();
        for (auto _ : state)
            frame();
        state.counters["queries/frame"] = benchmark::Counter(
            QZ::Library::getStatistic(Defs::STAT_OCCLUSIONQUERIESISSUED), benchmark::Counter::kAvgIterations);
        state.counters["culled/frame"] = benchmark::Counter(QZ::Library::getStatistic(Defs::STAT_OBSPRECOMPCULLED),
                                                           benchmark::Counter::kAvgIterations);
        camera->setCell(nullptr);
        camera->release();
        scene.cell()->setTome(nullptr);
    }
    QZ::Library::exit();
}

void BM_OcclusionAlone(benchmark::State& state) { frames(state, 0x3); }
void BM_PvsFilterThenOcclusion(benchmark::State& state) { frames(state, 0x3 | 0x10); }

BENCHMARK(BM_OcclusionAlone)->Arg(1000)->Arg(4000)->UseRealTime();
BENCHMARK(BM_PvsFilterThenOcclusion)->Arg(1000)->Arg(4000)->UseRealTime();

} // namespace
