// The worker's cost of the two camera settings a host sends every frame, against what a
// host would compute itself: setFrustum (projection, six planes, depth offset, tiling)
// against building the projection matrix alone, with and without a 4 x 4 tiling; and
// setCameraToCellMatrix (store, flush, inverse, flush) against the affine inverse alone.
#include "kavroCameraProjection.hpp"
#include "kavroImpCamera.hpp"
#include "kavroMatrixMath.hpp"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Kavro;

namespace {

Frustum frustumFor(i64 i) {
    const f32 s = 1.0f + 0.001f * f32(i & 255);
    return Frustum{-s, s, 0.75f * s, -0.75f * s, 0.1f, 1000.0f, 0};
}

Matrix3x4 matrixFor(i64 i) {
    Matrix3x4 m = Matrix3x4::identity();
    const f32 a = 0.01f * f32(i & 255);
    m(0, 0) = std::cos(a);
    m(0, 2) = std::sin(a);
    m(2, 0) = -std::sin(a);
    m(2, 2) = std::cos(a);
    m.setColumn(3, Vector3(f32(i & 63), 2.0f, -f32(i & 31)));
    return m;
}

// A camera built as Camera::create builds it, with the given tiling.
ImpCamera* cameraWithTiles(i32 columns, i32 rows) {
    ImpCamera* camera = ImpCamera::create();
    std::vector<Tile> tiles;
    for (i32 r = 0; r < rows; ++r)
        for (i32 c = 0; c < columns; ++c)
            tiles.push_back(Tile{c * 640 / columns, r * 480 / rows, (c + 1) * 640 / columns, (r + 1) * 480 / rows});
    camera->setFrustum(frustumFor(0));
    camera->setTilingScenario(tiles.data(), i32(tiles.size()));
    return camera;
}

void BM_SetFrustum(benchmark::State& state) {
    ImpCamera* camera = cameraWithTiles(i32(state.range(0)), i32(state.range(0)));
    i64 i = 0;
    for (auto _ : state) {
        camera->setFrustum(frustumFor(i++));
        benchmark::DoNotOptimize(camera->projection());
    }
    ImpCamera::destroy(camera);
}
// Arg: tiles per side (0: no tiling).
BENCHMARK(BM_SetFrustum)->Arg(0)->Arg(1)->Arg(4);

// What a host does per frame at least: its own projection matrix.
void BM_ProjectionOnly(benchmark::State& state) {
    Matrix4x4 m;
    i64 i = 0;
    for (auto _ : state) {
        buildProjection(m, frustumFor(i++));
        benchmark::DoNotOptimize(m);
    }
}
BENCHMARK(BM_ProjectionOnly);

void BM_SetCameraToCellMatrix(benchmark::State& state) {
    ImpCamera* camera = ImpCamera::create();
    i64 i = 0;
    for (auto _ : state) {
        camera->setCameraToCellMatrix(matrixFor(i++));
        benchmark::DoNotOptimize(camera->cellToCamera());
    }
    ImpCamera::destroy(camera);
}
BENCHMARK(BM_SetCameraToCellMatrix);

// A host's view matrix: the inverse of its camera matrix.
void BM_AffineInverseOnly(benchmark::State& state) {
    Matrix3x4 inverse;
    i64 i = 0;
    for (auto _ : state) {
        const Matrix3x4 m = matrixFor(i++);
        invertAffine(inverse, m);
        benchmark::DoNotOptimize(inverse);
    }
}
BENCHMARK(BM_AffineInverseOnly);

} // namespace
