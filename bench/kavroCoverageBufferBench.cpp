// The coverage buffer's tile operations against the per-pixel loop a user would write,
// on the rectangle sizes the portal culler meets (small object boxes to whole-screen
// portals). Each iteration runs one increment, one test and one decrement.
#include "kavroCoverageBuffer.hpp"
#include "kavroScalarCoverage.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace Kavro::Runtime;

namespace {

std::vector<ScreenRect> rects(int size) {
    std::mt19937 random(static_cast<unsigned>(size));
    std::vector<ScreenRect> v(256);
    for (ScreenRect& r : v) {
        const int x = static_cast<int>(random() % static_cast<unsigned>(129 - size));
        const int y = static_cast<int>(random() % static_cast<unsigned>(129 - size));
        r = {x, y, x + size - 1, y + size - 1};
    }
    return v;
}

template <typename Grid>
void runRectangles(benchmark::State& state) {
    auto grid = std::make_unique<Grid>();
    grid->fill(1);
    const std::vector<ScreenRect> v = rects(static_cast<int>(state.range(0)));
    size_t i = 0;
    for (auto _ : state) {
        const ScreenRect& r = v[i++ & 255];
        benchmark::DoNotOptimize(grid->incrementOpenRect(r));
        benchmark::DoNotOptimize(grid->anyInRect(r));
        grid->decrementRect(r);
        benchmark::ClobberMemory();
    }
}

void BM_CoverageTiles(benchmark::State& state) { runRectangles<CoverageBuffer>(state); }
void BM_CoveragePerPixel(benchmark::State& state) { runRectangles<ScalarCoverage>(state); }

} // namespace

BENCHMARK(BM_CoverageTiles)->Arg(3)->Arg(10)->Arg(40)->Arg(128);
BENCHMARK(BM_CoveragePerPixel)->Arg(3)->Arg(10)->Arg(40)->Arg(128);
