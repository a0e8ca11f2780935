// Queries over precomputed data on floor plans of 128, 1,024 and 8,192 cells: the PVS row at
// a point (plain and compressed rows) against a plain loop over the whole matrix row with
// a linear search for the cell, and portal culling per camera against the brute-force ray
// caster that finds (a subset of) the same answer.
#include "kavroPortalGrid.hpp"
#include "kavroPvsEncoder.hpp"
#include "kavroQuery.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroTomeBuilder.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <random>
#include <vector>

using namespace Kavro;
using namespace Kavro::Test;
using Runtime::Query;

namespace {

// Also the capacity of each result buffer below, so a list naming every object once fits. In a bit
// row the last object, 1999, is bit 15 of word 62.
constexpr u32 kObjects = 2000;

// The order of the members matters: bytes is initialised by makeBytes, which reads grid and fills
// rows, so both must be declared before it.
struct Scene {
    PortalGrid grid;
    std::vector<std::vector<u32>> rows; // per cell, the objects it may see (plain words)
    TomeBytes bytes;
    Query* query;

    // log2RowsPerBlock < 0: plain rows.
    Scene(i32 nx, i32 ny, bool pvs, i32 log2RowsPerBlock = -1)
        : grid(PortalGrid::random(7, nx, ny, kObjects)), rows(), bytes(makeBytes(pvs, log2RowsPerBlock)),
          query(Query::create("bench Kavro::Query")) {
        // The query is bound to memory that bytes owns. The destructor's body destroys the query
        // before the members go, so the binding does not outlive its data.
        query->bindTome(bytes.tome());
    }
    ~Scene() { Query::destroy(query); }

    // With pvs false the grid's world is built as it stands and rows stays empty. With pvs true
    // the same random visibility goes both into the tile and into rows, so the plain loop and the
    // query work on equal data.
    TomeBytes makeBytes(bool pvs, i32 log2RowsPerBlock) {
        const bool compressed = log2RowsPerBlock >= 0;
        TomeWorld world = grid.world();
        if (pvs) {
            WorldTile& tile = world.tiles[0];
            // The seed is fixed and does not depend on the row format, so plain and compressed
            // scenes of one size hold the same rows.
            std::mt19937 r(11);
            tile.pvsFlags = 1;
            // Each leaf takes its cell's number as its group, which makes a group's row index the
            // cell index used in rows.
            tile.leafGroup.resize(tile.leafCell.size());
            for (size_t l = 0; l < tile.leafCell.size(); ++l)
                tile.leafGroup[l] = tile.leafCell[l];
            tile.rowObjects.resize(tile.cells.size());
            rows.assign(tile.cells.size(), std::vector<u32>(Runtime::wordsForBits(kObjects), 0));
            // An object is visible from a cell with a chance of 1 in 20, about 100 of the 2,000.
            // Object 37, for example, is appended to the list and sets bit 5 of word 1.
            for (size_t c = 0; c < tile.cells.size(); ++c)
                for (u32 o = 0; o < kObjects; ++o)
                    if (r() % 20 == 0) {
                        tile.rowObjects[c].push_back(o);
                        rows[c][o >> 5] |= 1u << (o & 31);
                    }
            tile.packed = compressed;
            // The exponent is converted to unsigned here, which is sound because -1 means plain
            // rows and does not get this far.
            if (compressed)
                tile.encodeRows = [log2RowsPerBlock](const std::vector<std::vector<u32>>& rowWords, u32 n) {
                    return Runtime::PvsEncoder::encode(rowWords, i32(n), {true, u32(log2RowsPerBlock), 3, false});
                };
        }
        return buildTome(world);
    }
    // Both coordinates are multiples of a thousandth of the plan, from 0 to 0.999 of its width, so
    // the point stays off the far edge; z is half the height. Each call takes two draws from r.
    Runtime::Vector3 randomPoint(std::mt19937& r) const {
        return {f32((r() % 1000) / 1000.0 * grid.nx * grid.size), f32((r() % 1000) / 1000.0 * grid.ny * grid.size),
                f32(grid.height * 0.5)};
    }
};

void BM_PvsPointQuery(benchmark::State& state) {
    Scene scene(32, 32, true, i32(state.range(0)));
    std::vector<u32> storage(kObjects);
    // BM_PvsPlainLoop uses the same seed and plan size, so both benchmarks visit the same sequence
    // of points.
    std::mt19937 r(3);
    for (auto _ : state) {
        Runtime::IndexList list(storage.data(), kObjects);
        const Runtime::Vector3 p = scene.randomPoint(r);
        benchmark::DoNotOptimize(scene.query->queryPoint(Runtime::METHOD_PVS, &list, nullptr, &p));
    }
}

// What a user would write with the matrix at hand: find the cell by its box, then test
// every bit of its row.
void BM_PvsPlainLoop(benchmark::State& state) {
    Scene scene(32, 32, true);
    std::vector<u32> storage(kObjects);
    std::mt19937 r(3);
    const i32 cells = scene.grid.nx * scene.grid.ny;
    for (auto _ : state) {
        const Runtime::Vector3 p = scene.randomPoint(r);
        i32 cell = -1;
        // The search ends at the first box that holds the point. Bounds are inclusive, so a point
        // on a shared wall goes to the lower-numbered cell. A match is required, because cell
        // indexes rows right after.
        for (i32 c = 0; c < cells && cell < 0; ++c) {
            f64 min[3], max[3];
            scene.grid.cellBox(c, min, max);
            if (p.x >= min[0] && p.x <= max[0] && p.y >= min[1] && p.y <= max[1])
                cell = c;
        }
        u32 count = 0;
        for (u32 o = 0; o < kObjects; ++o)
            if ((scene.rows[size_t(cell)][o >> 5] >> (o & 31)) & 1u)
                storage[count++] = o;
        benchmark::DoNotOptimize(count);
    }
}

// k turns the camera about z in steps of 0.7 radians. For k from 0 to 8 the headings run from 0 to
// 5.6, short of a full turn of 6.28, so no two are alike.
GridCamera benchCamera(const PortalGrid& g, u32 k) {
    const f64 angle = k * 0.7;
    return GridCamera{{g.nx * g.size * 0.5 + 1.3, g.ny * g.size * 0.5 + 0.7, g.height * 0.5},
                      {std::cos(angle), std::sin(angle), 0},
                      {0, 0, 1},
                      80,
                      1.3,
                      0.1,
                      1000};
}

void gridSize(const benchmark::State& state, i32& nx, i32& ny) {
    nx = i32(state.range(0));
    ny = i32(state.range(1));
}

void BM_PortalCulling(benchmark::State& state) {
    i32 nx, ny;
    gridSize(state, nx, ny);
    Scene scene(nx, ny, false);
    std::vector<u32> storage(kObjects);
    // The nine transforms are made before the timed loop, which then only cycles through them.
    std::vector<Runtime::CameraTransform> cameras;
    for (u32 k = 0; k < 9; ++k)
        cameras.push_back(benchCamera(scene.grid, k).transform());
    size_t k = 0;
    for (auto _ : state) {
        Runtime::IndexList list(storage.data(), kObjects);
        benchmark::DoNotOptimize(
            scene.query->queryVisibility(Runtime::METHOD_PORTALS, &list, nullptr, &cameras[k++ % cameras.size()]));
    }
}

void BM_RayOracle(benchmark::State& state) {
    i32 nx, ny;
    gridSize(state, nx, ny);
    // Same seed, size and object count as Scene uses, so rays and portals work on the same floor
    // plan and the same nine cameras.
    const PortalGrid grid = PortalGrid::random(7, nx, ny, kObjects);
    u32 k = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(grid.rayOracle(benchCamera(grid, k % 9), 128, k).size());
        ++k;
    }
}

} // namespace

// Argument: plain rows (-1) or compressed with 2^k rows per block.
BENCHMARK(BM_PvsPointQuery)->Arg(-1)->Arg(0)->Arg(3);
BENCHMARK(BM_PvsPlainLoop);
BENCHMARK(BM_PortalCulling)->Args({8, 16})->Args({32, 32})->Args({64, 128});
BENCHMARK(BM_RayOracle)->Args({8, 16})->Args({32, 32})->Args({64, 128})->Unit(benchmark::kMillisecond);
