// testAABBPlanes against the loop a user would write: every plane tested, no masks;
// on flat arrays of boxes and on parents with eight children each.
#include "kavroGeometry.hpp"
#include "kavroRandom.hpp"

#include <benchmark/benchmark.h>

#include <vector>

using namespace Kavro;

namespace {

// Both pairs of benchmarks count how many of about a million boxes survive a set of 6 or 32
// planes, once with testAABBPlanes and once with a plain loop. Boxes, parents and planes come from
// fixed seeds, so the two sides of a pair work on identical input and their "visible" counters can
// be compared. The flat pair tests each box on its own; the hierarchy pair tests a parent first
// and goes on to its octants only if it passes, with the masked side handing the parent's mask
// down.
constexpr u32 kBoxes = 1000000;

// count cubes with sizes from minSize to minSize + sizeRange, scattered over [-100, 100]^3.
std::vector<AABB> randomCubes(u32 count, u32 seed, f32 minSize, f32 sizeRange) {
    Random r;
    r.seed(seed);
    std::vector<AABB> v(count);
    for (AABB& b : v) {
        // This is the low corner, not the centre, so a cube can reach past 100 by up to its own
        // size.
        Vector3 lo((r.nextFloat() - 0.5f) * 200.0f, (r.nextFloat() - 0.5f) * 200.0f, (r.nextFloat() - 0.5f) * 200.0f);
        f32 size = minSize + r.nextFloat() * sizeRange;
        b.set(lo, lo + Vector3(size, size, size));
    }
    return v;
}

// Built once, on the first call, and shared by the benchmarks that use it.
const std::vector<AABB>& boxes() {
    static const std::vector<AABB> s_boxes = randomCubes(kBoxes, 1, 0.5f, 3.5f);
    return s_boxes;
}

// A 90-degree view frustum looking down +z from the origin, near 1, far 150; with 32
// planes, 26 more cull planes that keep most of the frustum.
std::vector<Vector4> planes(u32 count) {
    // 1/sqrt(2), which gives the four side planes unit normals. A point is inside where x*p.x +
    // y*p.y + z*p.z + p.w >= 0: {0, 0, 1, -1} keeps z >= 1 and {h, 0, h, 0} keeps x >= -z.
    const f32 h = 0.70710678f;
    std::vector<Vector4> p = {{0, 0, 1, -1}, {0, 0, -1, 150}, {h, 0, h, 0}, {-h, 0, h, 0}, {0, h, h, 0}, {0, -h, h, 0}};
    Random r;
    r.seed(2);
    while (p.size() < count) {
        Vector3 n = normalize(Vector3(r.nextFloat() - 0.5f, r.nextFloat() - 0.5f, r.nextFloat() - 0.5f));
        // With a unit normal, the 120 puts the plane 120 units from the origin with the origin on
        // its inner side.
        p.push_back(Vector4(n.x, n.y, n.z, 120.0f));
    }
    return p;
}

// Projects the box onto each normal: d is the centre's signed distance and r the box's reach along
// the normal, so d + r belongs to the corner furthest inside. For z from -2 to 0.5 against the
// near plane, d = -1.75 and r = 1.25; the sum of -0.5 rejects the box. A box that just touches a
// plane is kept, and so is one outside the frustum that is not wholly behind a single plane.
bool straightforwardTest(const AABB& box, const Vector4* planes, u32 count) {
    Vector3 c = (box.min + box.max) * 0.5f;
    Vector3 h = box.max - c;
    for (u32 i = 0; i < count; ++i) {
        const Vector4& p = planes[i];
        f32 d = p.x * c.x + p.y * c.y + p.z * c.z + p.w;
        f32 r = std::fabs(p.x) * h.x + std::fabs(p.y) * h.y + std::fabs(p.z) * h.z;
        if (d + r < 0.0f)
            return false;
    }
    return true;
}

void setPerBox(benchmark::State& state, u32 visible) {
    // The two flags together give time / (iterations * kBoxes), in seconds per box: 2 ms per
    // iteration comes out as 2e-9.
    state.counters["ns_per_box"] =
        benchmark::Counter(double(kBoxes), benchmark::Counter::kIsIterationInvariantRate |
                                                      benchmark::Counter::kInvert);
    state.counters["visible"] = visible;
}

void BM_TestAABBPlanes(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    const std::vector<AABB>& b = boxes();
    const std::vector<Vector4> p = planes(count);
    // One bit per plane, so 6 planes give 0x3F. 32 needs its own case because shifting a 32-bit
    // value by 32 is undefined.
    const u32 mask = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    u32 visible = 0;
    for (auto _ : state) {
        // Reset in every iteration, so the counter reports one pass over the boxes, not the total.
        visible = 0;
        for (const AABB& box : b) {
            u32 outMask;
            visible += testAABBPlanes(box, p.data(), outMask, mask) ? 1 : 0;
            // Keeps the mask from being optimised away, as nothing else here reads it.
            benchmark::DoNotOptimize(outMask);
        }
        benchmark::DoNotOptimize(visible);
    }
    setPerBox(state, visible);
}

void BM_StraightforwardPlaneLoop(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    const std::vector<AABB>& b = boxes();
    const std::vector<Vector4> p = planes(count);
    u32 visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const AABB& box : b)
            visible += straightforwardTest(box, p.data(), count) ? 1 : 0;
        benchmark::DoNotOptimize(visible);
    }
    setPerBox(state, visible);
}

// Parents of twice the size, each split into its eight octants: the traversal's use,
// where children test only the planes their parent straddles.
const std::vector<AABB>& parents() {
    // 125,000 parents with eight octants each make kBoxes children, so the per-box time also holds
    // for the hierarchy. Octant sides run from 0.5 to 4, the same range as in boxes().
    static const std::vector<AABB> s_parents = randomCubes(kBoxes / 8, 3, 1.0f, 7.0f);
    return s_parents;
}

// Bits 0, 1 and 2 of i choose the upper half in x, y and z. For a parent from 0 to 4 on each axis,
// i = 5 gives x 2 to 4, y 0 to 2 and z 2 to 4.
AABB octant(const AABB& parent, u32 i) {
    Vector3 c = parent.centre();
    AABB child;
    child.set(Vector3(i & 1 ? c.x : parent.min.x, i & 2 ? c.y : parent.min.y, i & 4 ? c.z : parent.min.z),
              Vector3(i & 1 ? parent.max.x : c.x, i & 2 ? parent.max.y : c.y, i & 4 ? parent.max.z : c.z));
    return child;
}

void BM_HierarchyMasked(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    const std::vector<Vector4> p = planes(count);
    const u32 mask = count == 32 ? 0xFFFFFFFFu : (1u << count) - 1;
    u32 visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const AABB& parent : parents()) {
            u32 parentMask;
            // A rejected parent saves eight child tests, yet its children still count in the
            // per-box divisor.
            if (!testAABBPlanes(parent, p.data(), parentMask, mask))
                continue;
            for (u32 i = 0; i < 8; ++i) {
                u32 childMask;
                // The parent's mask is the input here: an octant lies within its parent, so it
                // cannot cross a plane that the parent is wholly inside.
                visible += testAABBPlanes(octant(parent, i), p.data(), childMask, parentMask) ? 1 : 0;
            }
        }
        benchmark::DoNotOptimize(visible);
    }
    setPerBox(state, visible);
}

void BM_HierarchyStraightforward(benchmark::State& state) {
    const u32 count = u32(state.range(0));
    const std::vector<Vector4> p = planes(count);
    u32 visible = 0;
    for (auto _ : state) {
        visible = 0;
        for (const AABB& parent : parents()) {
            if (!straightforwardTest(parent, p.data(), count))
                continue;
            for (u32 i = 0; i < 8; ++i)
                visible += straightforwardTest(octant(parent, i), p.data(), count) ? 1 : 0;
        }
        benchmark::DoNotOptimize(visible);
    }
    setPerBox(state, visible);
}

} // namespace

// 6 is the bare frustum; 32 is the most planes a u32 mask can hold.
BENCHMARK(BM_TestAABBPlanes)->Arg(6)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StraightforwardPlaneLoop)->Arg(6)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HierarchyMasked)->Arg(6)->Arg(32)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HierarchyStraightforward)->Arg(6)->Arg(32)->Unit(benchmark::kMillisecond);
