/*
 * Rasterizes the same screen quads in several ways and requires the same pixels from each. quadOf
 * turns four corners into the input they share; the masks are cleared before each quad, so that
 * what they hold comes from that quad alone. Upright rectangles are also checked against a direct
 * test of the pixel centres, turned quads only against each other. The last test covers the depth
 * update, which works through a finished mask.
 */
#include "kavroCoverageRasterizer.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>

namespace Kavro::Runtime {
namespace {

// The bounding rectangle is clamped to 0 to 127 and then truncated, so x from -3.2 to 64.7 becomes
// columns 0 to 64. A quad wholly off the grid still gets a border column or row, for example 127
// to 127, so the rectangle alone does not prove that a pixel is covered.
SimdFrustum::PortalCorners quadOf(const f32 x[4], const f32 y[4]) {
    SimdFrustum::PortalCorners q{};
    f32 lo[2] = {x[0], y[0]}, hi[2] = {x[0], y[0]};
    for (u32 k = 0; k < 4; ++k) {
        q.screen[k][0] = x[k];
        q.screen[k][1] = y[k];
        lo[0] = std::min(lo[0], x[k]), hi[0] = std::max(hi[0], x[k]);
        lo[1] = std::min(lo[1], y[k]), hi[1] = std::max(hi[1], y[k]);
    }
    auto clampTrunc = [](f32 v) { return i32(std::trunc(std::min(std::max(v, 0.0f), 127.0f))); };
    q.rect[0] = clampTrunc(lo[0]), q.rect[1] = clampTrunc(lo[1]);
    q.rect[2] = clampTrunc(hi[0]), q.rect[3] = clampTrunc(hi[1]);
    q.behindEye = 0;
    return q;
}

i32 countSet(const CoverageMask& m) { return m.countRect({0, 0, 127, 127}); }

// Axis-aligned rectangles whose corners never meet a pixel centre: every variant sets
// exactly the pixels whose centres lie inside.
TEST(CoverageRasterizer, VariantsAgreeOnRectangles) {
    std::mt19937 r(5);
    // The fraction is an odd number of sixteenths and so never 8/16, the pixel centre. This keeps
    // the result free of any rule for centres that lie exactly on an edge. Values run from about
    // -30 to 150, past the grid on both sides.
    auto coordinate = [&]() { return f32(i32(r() % 180) - 30) + f32(2 * (r() % 8) + 1) / 16.0f; };
    auto poly = std::make_unique<CoverageMask>();
    auto edges = std::make_unique<CoverageMask>();
    auto xorred = std::make_unique<CoverageMask>();
    for (i32 round = 0; round < 400; ++round) {
        f32 x0 = coordinate(), x1 = coordinate(), y0 = coordinate(), y1 = coordinate();
        if (round % 3 == 0) { // small ones: the per-tile way
            // Whole numbers are added, so the fraction stays off the centres. Adding 0 gives a
            // rectangle without area, which must set nothing.
            x1 = x0 + f32(r() % 9), y1 = y0 + f32(r() % 9);
        }
        if (x1 < x0)
            std::swap(x0, x1);
        if (y1 < y0)
            std::swap(y0, y1);
        const f32 xs[4] = {x0, x1, x1, x0}, ys[4] = {y0, y0, y1, y1};
        const SimdFrustum::PortalCorners q = quadOf(xs, ys);
        poly->clear(), edges->clear(), xorred->clear();
        // The returned value is the number of pixels set, checked against the direct count below.
        const i32 set = rasterizeConvexPolygon(*poly, q);
        rasterizeQuadEdges(*edges, setupQuadEdges(q), {0, 0, 127, 127});
        rasterizeQuadXor(q, *xorred);
        i32 expected = 0;
        for (i32 y = 0; y < 128; ++y)
            for (i32 x = 0; x < 128; ++x) {
                const bool in = x0 <= x + 0.5f && x + 0.5f <= x1 && y0 <= y + 0.5f && y + 0.5f <= y1;
                expected += in;
                ASSERT_EQ(in, poly->testBit(x, y)) << "polygon " << round << " at " << x << "," << y;
                ASSERT_EQ(in, edges->testBit(x, y)) << "edges " << round << " at " << x << "," << y;
                ASSERT_EQ(in, xorred->testBit(x, y)) << "xor " << round << " at " << x << "," << y;
            }
        EXPECT_EQ(expected, set);
    }
}

// A turned quad, either winding: tile-by-tile acceptance sets what the pixel test sets.
TEST(CoverageRasterizer, TurnedQuadsAndBehindTheEye) {
    auto poly = std::make_unique<CoverageMask>();
    auto edges = std::make_unique<CoverageMask>();
    for (i32 turn = 0; turn < 24; ++turn) {
        const f32 a = f32(turn) * 0.27f, radius = f32(5 + turn * 3);
        f32 xs[4], ys[4];
        for (u32 k = 0; k < 4; ++k) {
            // Corners are a quarter turn apart, and odd turns go round the other way. The radius
            // grows from 5 to 74, so the largest quads reach past the left and right sides of the
            // grid.
            const f32 angle = a + (turn % 2 ? -1.0f : 1.0f) * f32(k) * 1.5707964f;
            xs[k] = 64.3f + radius * std::cos(angle);
            ys[k] = 60.7f + radius * 0.7f * std::sin(angle);
        }
        const SimdFrustum::PortalCorners q = quadOf(xs, ys);
        poly->clear(), edges->clear();
        const i32 set = rasterizeConvexPolygon(*poly, q);
        EXPECT_EQ(set, rasterizeQuadEdges(*edges, setupQuadEdges(q), {0, 0, 127, 127})) << turn;
        for (i32 y = 0; y < 128; ++y)
            for (i32 x = 0; x < 128; ++x)
                ASSERT_EQ(edges->testBit(x, y), poly->testBit(x, y)) << turn << " at " << x << "," << y;
        EXPECT_GT(set, 0);
    }
    SimdFrustum::PortalCorners behind{};
    behind.behindEye = 1;
    poly->clear();
    // With a corner behind the eye there is no usable outline: the whole mask is set and -1 is
    // returned in place of a count.
    EXPECT_EQ(-1, rasterizeConvexPolygon(*poly, behind));
    EXPECT_EQ(128 * 128, countSet(*poly));
}

TEST(CoverageRasterizer, MaxDepthUnderTheMask) {
    auto mask = std::make_unique<CoverageMask>();
    mask->clear();
    mask->setRect({2, 2, 5, 5});
    std::vector<f32> depths(128 * 128, 0.5f);
    depths[3 * 128 + 3] = 0.9f;
    // A depth is raised to 0.7 only where the mask is set and the rectangle covers it, and it is
    // never lowered. Depths are stored row by row, so pixel (x, y) is at y * 128 + x.
    updateMaxDepth(*mask, {0, 0, 3, 127}, depths.data(), 0.7f);
    EXPECT_EQ(0.7f, depths[2 * 128 + 2]);
    EXPECT_EQ(0.9f, depths[3 * 128 + 3]) << "already deeper";
    EXPECT_EQ(0.5f, depths[2 * 128 + 4]) << "outside the rectangle";
    EXPECT_EQ(0.5f, depths[0]) << "not in the mask";
}

} // namespace
} // namespace Kavro::Runtime
