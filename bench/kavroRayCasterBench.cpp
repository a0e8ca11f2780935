// Visibility by rays on a 1,024-cell floor plan (32 x 32 rooms, seeded walls, doors and
// openings, 3,000 objects): the ray caster per camera against its oracle, the same 16,384
// pixel-centre rays marched room by room in double precision, as a user might write it.
// Eight seeded cameras in turn; compare the two times per camera as a ratio.
#include "kavroQuery.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRayOracle.hpp"
#include "kavroTomeBuilder.hpp"

#include <benchmark/benchmark.h>

#include <random>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

class RayScene {
public:
    RayScene() : m_grid(PortalGrid::random(23, 32, 32, 3000)), m_bytes(buildTome(m_grid.world())) {
        m_query = Runtime::Query::create("bench Kavro::Query");
        m_query->bindTome(m_bytes.tome());
        std::mt19937 r(5);
        auto uniform = [&](f64 lo, f64 hi) { return lo + (hi - lo) * (r() / 4294967296.0); };
        for (u32 c = 0; c < kCameras; ++c) {
            const f64 angle = uniform(0, 6.283185307179586);
            GridCamera cam{{uniform(1, 319), uniform(1, 319), uniform(0.5, 3.5)},
                           {std::cos(angle), std::sin(angle), 0},
                           {0, 0, 1},
                           70.0,
                           1.5,
                           0.1,
                           200.0};
            m_cameras.push_back(cam);
        }
        m_storage.resize(m_grid.objects.size());
    }
    ~RayScene() { Runtime::Query::destroy(m_query); }

    static RayScene& get() {
        static RayScene scene;
        return scene;
    }

    // Objects listed, -1 when the rays fell back to the frustum.
    i32 cast(u32 camera) {
        Runtime::IndexList objects(m_storage.data(), i32(m_storage.size()));
        const Runtime::CameraTransform transform = m_cameras[camera % kCameras].transform();
        const i32 result = m_query->queryVisibility(Runtime::METHOD_RAYCAST, &objects, nullptr, &transform);
        return result == Runtime::ERROR_OK ? objects.getSize() : -1;
    }
    size_t oracle(u32 camera) const { return RayOracle(m_grid, m_cameras[camera % kCameras]).centreRays().size(); }

private:
    static constexpr u32 kCameras = 8;
    PortalGrid m_grid;
    TomeBytes m_bytes;
    Runtime::Query* m_query = nullptr;
    std::vector<GridCamera> m_cameras;
    std::vector<u32> m_storage;
};

void BM_RayCasterPerCamera(benchmark::State& state) {
    RayScene& scene = RayScene::get();
    u32 camera = 0;
    f64 listed = 0;
    for (auto _ : state) {
        const i32 n = scene.cast(camera++);
        if (n < 0)
            state.SkipWithError("the rays fell back to the frustum");
        listed += n;
    }
    state.SetItemsProcessed(state.iterations());
    state.counters["objects"] = listed / f64(state.iterations());
}
BENCHMARK(BM_RayCasterPerCamera)->Unit(benchmark::kMillisecond);

void BM_RayCasterOraclePerCamera(benchmark::State& state) {
    RayScene& scene = RayScene::get();
    u32 camera = 0;
    f64 seen = 0;
    for (auto _ : state)
        seen += f64(scene.oracle(camera++));
    state.SetItemsProcessed(state.iterations());
    state.counters["objects"] = seen / f64(state.iterations());
}
BENCHMARK(BM_RayCasterOraclePerCamera)->Unit(benchmark::kMillisecond);

} // namespace
