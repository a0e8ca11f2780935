// fitOBB on point clouds of a turned box, against what a host would otherwise do: the
// axis-aligned bounds of the points (one scan), and a search that scans every point for
// each of the ~300 rotations tried (what the early stop and the reordering save).
#include "kavroOBBFit.hpp"
#include "kavroRandom.hpp"

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

using namespace Kavro;

namespace {

// Rotations a fit tries: 4 x 4 x 4 in the first pass, about 3 x 3 x 3 in each of nine more.
constexpr int kRotationsTried = 64 + 9 * 27;

// count points in a box of half-extents (1, 2, 3) turned by 30 degrees about z.
std::vector<Vector3> turnedBoxCloud(int count) {
    Random r;
    r.seed(3);
    const f32 c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    std::vector<Vector3> points(static_cast<size_t>(count));
    for (Vector3& p : points) {
        Vector3 q((r.nextFloat() * 2 - 1), (r.nextFloat() * 2 - 1) * 2, (r.nextFloat() * 2 - 1) * 3);
        p = {c * q.x - s * q.y, s * q.x + c * q.y, q.z};
    }
    return points;
}

void BM_FitOBB(benchmark::State& state) {
    const std::vector<Vector3> points = turnedBoxCloud(int(state.range(0)));
    Matrix3x4 box;
    for (auto _ : state) {
        fitOBB(box, points.data(), int(points.size()));
        benchmark::DoNotOptimize(box);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_AxisAlignedBounds(benchmark::State& state) {
    const std::vector<Vector3> points = turnedBoxCloud(int(state.range(0)));
    for (auto _ : state) {
        Vector3 min = points[0], max = points[0];
        for (const Vector3& p : points) {
            min = componentMin(min, p);
            max = componentMax(max, p);
        }
        benchmark::DoNotOptimize(min);
        benchmark::DoNotOptimize(max);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void BM_FullScanPerRotation(benchmark::State& state) {
    const std::vector<Vector3> points = turnedBoxCloud(int(state.range(0)));
    Matrix3x3 identity;
    identity.m[0] = identity.m[4] = identity.m[8] = 1.0f;
    Matrix3x4 box;
    for (auto _ : state) {
        for (int i = 0; i < kRotationsTried; ++i) {
            boxFromRotation(box, identity, points.data(), int(points.size()));
            benchmark::DoNotOptimize(box);
        }
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(BM_FitOBB)->Arg(8)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_AxisAlignedBounds)->Arg(8)->Arg(100)->Arg(1000)->Arg(10000);
BENCHMARK(BM_FullScanPerRotation)->Arg(8)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace
