// Point location in a Tome of 1,024 cells (8 tiles of 128 leaves) against a linear scan
// of the cell boxes, and the per-query camera set-up (transform and SIMD frustum).
#include "kavroQuery.hpp"
#include "kavroSimdFrustum.hpp"
#include "kavroTomeScenes.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>

using namespace Kavro;
using namespace Kavro::Runtime;
using namespace Kavro::Test;

namespace {

struct LookupScene {
    TomeWorld world = makeGrid(3, 7);
    TomeBytes bytes = buildTome(world);
    std::unique_ptr<Query> query = std::make_unique<Query>();
    std::vector<Kavro::Runtime::Vector3> points;
    std::vector<WorldBox> cellBoxes;  // one per global cell, in cell order

    LookupScene() {
        query->bindTome(bytes.tome());
        std::mt19937 rng(1);
        std::uniform_real_distribution<f32> u(0, 100);
        for (int i = 0; i < 4096; ++i)
            points.push_back({u(rng), u(rng), u(rng)});
        for (u32 s = 0; s < world.tiles.size(); ++s)
            for (const WorldBox& b : world.tiles[s].tree.leafBoxes(world.tileBox(s)))
                cellBoxes.push_back(b);
    }
};

LookupScene& scene() {
    static LookupScene s;
    return s;
}

} // namespace

static void BM_TomeFindTile(benchmark::State& state) {
    LookupScene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.query->findTile(&s.points[i].x));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_TomeFindTile);

static void BM_TomeFindCell(benchmark::State& state) {
    LookupScene& s = scene();
    size_t i = 0;
    CellLocation at;
    for (auto _ : state) {
        s.query->findCell(at, &s.points[i].x);
        benchmark::DoNotOptimize(at);
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_TomeFindCell);

static void BM_TomeFindCluster(benchmark::State& state) {
    LookupScene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(s.query->findCluster(&s.points[i].x));
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_TomeFindCluster);

// What a user would write without the trees: test every cell box in turn.
static void BM_LinearScanOfCellBoxes(benchmark::State& state) {
    LookupScene& s = scene();
    size_t i = 0;
    for (auto _ : state) {
        const auto& p = s.points[i];
        u32 found = ~0u;
        for (u32 c = 0; c < s.cellBoxes.size(); ++c) {
            const WorldBox& b = s.cellBoxes[c];
            if (p.x >= b.min.x && p.x < b.max.x && p.y >= b.min.y && p.y < b.max.y && p.z >= b.min.z && p.z < b.max.z) {
                found = c;
                break;
            }
        }
        benchmark::DoNotOptimize(found);
        i = (i + 1) & 4095;
    }
}
BENCHMARK(BM_LinearScanOfCellBoxes);

// A query's viewer set-up: camera transform from a camera-to-world matrix and frustum,
// then the SIMD frustum with its projection.
static void BM_CameraTransformAndFrustum(benchmark::State& state) {
    Kavro::Runtime::Matrix4x4 toWorld = rotationMatrix(Kavro::Runtime::Vector3(0.3f, 1, 0.2f), 0.7f);
    toWorld[3] = 5, toWorld[7] = 2, toWorld[11] = -3;
    Frustum frustum{-1, 1, 0.75f, -0.75f, 1, 500, 0};
    for (auto _ : state) {
        CameraTransform camera(toWorld, frustum, 1);
        SimdFrustum simd(camera);
        benchmark::DoNotOptimize(simd.getPlanes());
    }
}
BENCHMARK(BM_CameraTransformAndFrustum);
