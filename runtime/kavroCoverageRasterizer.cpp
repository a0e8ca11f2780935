/*
 * Projected quad corners are rounded to 1/256-pixel integers, and pixels are then decided with
 * exact integer arithmetic. Two routes share the edge functions of setupQuadEdges:
 * rasterizeConvexPolygon tests whole tiles, while rasterizeQuadEdges steps the values over a given
 * rectangle. rasterizeQuadXor needs no edge functions; it flips one pixel per edge and column and
 * lets a parity fill close the interior. updateMaxDepth then uses a finished mask to choose which
 * depths to raise.
 */
#include "kavroCoverageRasterizer.hpp"

#include "kavroCoverageBuffer.hpp"

#include <cmath>

namespace Kavro::Runtime {

namespace {

constexpr i64 kSubpixel = 256;
constexpr i64 kHalf = kSubpixel / 2;
// Corners far off the grid are held here: still outside, and no product overflows.
constexpr f32 kFixedLimit = 1 << 20;

// Rounds to the nearest 1/256 pixel, so 2.5 becomes 640. NaN becomes 0, because converting it to
// an integer is undefined; infinities are caught by the limit.
i64 toFixed(f32 v) {
    if (!(v == v)) {
        return 0;
    }
    const f32 limited = v < -kFixedLimit ? -kFixedLimit : v > kFixedLimit ? kFixedLimit : v;
    return static_cast<i64>(std::floor(limited * f32(kSubpixel) + 0.5f));
}

i64 centre(i32 pixel) { return i64(pixel) * kSubpixel + kHalf; }

bool inside(const QuadEdges& e, i64 x, i64 y) {
    for (u32 k = 0; k < 4; ++k) {
        if (e.a[k] * x + e.b[k] * y + e.c[k] < 0) {
            return false;
        }
    }
    return true;
}

// Floor division by the sub-pixel unit.
i64 floorPixel(i64 v) { return v >= 0 ? v / kSubpixel : -((-v + kSubpixel - 1) / kSubpixel); }

ScreenRect quadRect(const SimdFrustum::PortalCorners& quad) {
    ScreenRect r;
    // The result of the clamp is dropped here; the caller checks isEmpty on the returned rectangle
    // instead.
    CoverageBuffer::clampToGrid(ScreenRect::fromArray(quad.rect), r);
    return r;
}

i32 rasterizeTile(CoverageMask& mask, const QuadEdges& e, i32 tx, i32 ty, bool hierarchical) {
    const i32 x0 = tx * 4, y0 = ty * 4;
    bool whole = hierarchical;
    if (hierarchical) {
        // Edge functions are linear: their extremes over the tile's centres are at its corners.
        for (u32 k = 0; k < 4; ++k) {
            i64 lo = INT64_MAX, hi = INT64_MIN;
            for (i32 corner = 0; corner < 4; ++corner) {
                // Bit 0 of corner picks column 0 or 3 of the tile and bit 1 picks the row, giving
                // the four outermost pixel centres.
                const i64 v = e.a[k] * centre(x0 + (corner & 1) * 3) + e.b[k] * centre(y0 + (corner >> 1) * 3) + e.c[k];
                lo = v < lo ? v : lo;
                hi = v > hi ? v : hi;
            }
            // One edge with every centre on its negative side is enough to reject the tile,
            // whereas accepting it whole takes all four edges.
            if (hi < 0) {
                return 0;
            }
            whole = whole && lo >= 0;
        }
    }
    i32 count = 0;
    for (i32 y = y0; y < y0 + 4; ++y) {
        for (i32 x = x0; x < x0 + 4; ++x) {
            if (whole || inside(e, centre(x), centre(y))) {
                mask.setBit(x, y);
                ++count;
            }
        }
    }
    return count;
}

} // namespace

QuadEdges setupQuadEdges(const SimdFrustum::PortalCorners& quad) {
    i64 x[4], y[4];
    for (u32 k = 0; k < 4; ++k) {
        x[k] = toFixed(quad.screen[k][0]);
        y[k] = toFixed(quad.screen[k][1]);
    }
    i64 area = 0;
    for (u32 k = 0; k < 4; ++k) {
        // Sums to twice the signed area; its sign is the winding.
        area += x[k] * y[(k + 1) & 3] - x[(k + 1) & 3] * y[k];
    }
    QuadEdges e;
    if (area == 0) {
        // The defaults evaluate to -1 everywhere, so every pixel fails.
        return e;
    }
    const i64 sign = area > 0 ? 1 : -1;
    for (u32 k = 0; k < 4; ++k) {
        const u32 n = (k + 1) & 3;
        // The winding sign turns the non-negative side inward. For corners (0, 0), (4, 0), (4, 4),
        // (0, 4) in pixels the first edge has a = 0, b = 1024 and c = 0, which is non-negative for
        // y at or below the top side.
        e.a[k] = -sign * (y[n] - y[k]);
        e.b[k] = sign * (x[n] - x[k]);
        e.c[k] = -(e.a[k] * x[k] + e.b[k] * y[k]);
    }
    return e;
}

i32 rasterizeConvexPolygon(CoverageMask& mask, const SimdFrustum::PortalCorners& quad) {
    if (quad.behindEye) {
        mask.setRect({0, 0, CoverageMask::kSize - 1, CoverageMask::kSize - 1});
        return -1;
    }
    const ScreenRect r = quadRect(quad);
    if (r.isEmpty()) {
        return 0;
    }
    const QuadEdges e = setupQuadEdges(quad);
    const i32 tx0 = r.x0 >> 2, ty0 = r.y0 >> 2;
    // Exclusive tile ends: x1 = 5 gives 2 and x1 = 8 gives 3. Tiles are tested whole, so pixels
    // just past r are set as well if the edges contain them.
    const i32 tx1 = (r.x1 + 4) >> 2, ty1 = (r.y1 + 4) >> 2;
    const bool hierarchical = (tx1 - tx0) * (ty1 - ty0) > 16;
    i32 count = 0;
    for (i32 ty = ty0; ty < ty1; ++ty) {
        for (i32 tx = tx0; tx < tx1; ++tx) {
            count += rasterizeTile(mask, e, tx, ty, hierarchical);
        }
    }
    return count;
}

i32 rasterizeQuadEdges(CoverageMask& mask, const QuadEdges& edges, const ScreenRect& rect) {
    ScreenRect r;
    if (!CoverageBuffer::clampToGrid(rect, r)) {
        return 0;
    }
    i32 count = 0;
    i64 rowStart[4];
    for (u32 k = 0; k < 4; ++k) {
        // Integer steps of a * 256 per column and b * 256 per row reproduce the direct evaluation
        // exactly, with no drift.
        rowStart[k] = edges.a[k] * centre(r.x0) + edges.b[k] * centre(r.y0) + edges.c[k];
    }
    for (i32 y = r.y0; y <= r.y1; ++y) {
        i64 value[4] = {rowStart[0], rowStart[1], rowStart[2], rowStart[3]};
        for (i32 x = r.x0; x <= r.x1; ++x) {
            if (value[0] >= 0 && value[1] >= 0 && value[2] >= 0 && value[3] >= 0) {
                mask.setBit(x, y);
                ++count;
            }
            for (u32 k = 0; k < 4; ++k) {
                value[k] += edges.a[k] * kSubpixel;
            }
        }
        for (u32 k = 0; k < 4; ++k) {
            rowStart[k] += edges.b[k] * kSubpixel;
        }
    }
    return count;
}

void rasterizeQuadXor(const SimdFrustum::PortalCorners& quad, CoverageMask& mask) {
    i64 x[4], y[4];
    for (u32 k = 0; k < 4; ++k) {
        x[k] = toFixed(quad.screen[k][0]);
        y[k] = toFixed(quad.screen[k][1]);
    }
    i64 rowMin = INT64_MAX, rowMax = INT64_MIN;
    for (u32 k = 0; k < 4; ++k) {
        // The edge from corner k to the next, its ends ordered by x.
        const u32 n = (k + 1) & 3;
        const bool forward = x[k] <= x[n];
        const i64 xa = forward ? x[k] : x[n], ya = forward ? y[k] : y[n];
        const i64 xb = forward ? x[n] : x[k], yb = forward ? y[n] : y[k];
        // Skipping these also keeps the slope's divisor above zero.
        if (xa == xb) {
            continue; // a vertical edge crosses no column centre between its ends
        }
        const i64 slope = ((yb - ya) << 16) / ((xb - xa) << 8); // 8 fraction bits
        // Columns whose centre lies in [xa, xb), kept on the grid.
        i64 first = floorPixel(xa - kHalf + kSubpixel - 1);
        // The half-open range counts a corner shared by two edges once. With xa = 129 and xb =
        // 640, first is 1 and end is 2, since column 2 has its centre exactly at 640.
        i64 end = floorPixel(xb - kHalf + kSubpixel - 1);
        first = first < 0 ? 0 : first;
        end = end > CoverageMask::kSize ? CoverageMask::kSize : end;
        for (i64 column = first; column < end; ++column) {
            const i64 edgeY = ya + (((centre(i32(column)) - xa) * slope) >> 8);
            const i64 row = floorPixel(edgeY - kHalf);
            // The fill from the lower crossing then simply runs on to row 0.
            if (row < 0) {
                continue;
            }
            // If both crossings of a column lie past the bottom, they flip the same bit twice and
            // cancel.
            const i32 flipped = row >= CoverageMask::kSize ? CoverageMask::kSize - 1 : i32(row);
            mask.flipBit(i32(column), flipped);
            rowMin = flipped < rowMin ? flipped : rowMin;
            rowMax = flipped > rowMax ? flipped : rowMax;
        }
    }
    // True only when no pixel was flipped.
    if (rowMin > rowMax) {
        return;
    }
    // XOR fill upward from the lowest flipped row to the top of the grid.
    for (i32 row = i32(rowMax) - 1; row >= 0; --row) {
        // Crossings at rows 2 and 6 leave rows 3 to 6 set, the second flip ending the run. Whole
        // rows are combined, so bits already present in rows 0 to rowMax would be smeared upward
        // too.
        u32* words = mask.rowWords(row);
        const u32* below = mask.rowWords(row + 1);
        for (i32 w = 0; w < CoverageMask::kWordsPerRow; ++w) {
            words[w] ^= below[w];
        }
    }
}

void updateMaxDepth(const CoverageMask& mask, const ScreenRect& rect, f32* depths, f32 depth) {
    ScreenRect r;
    if (!CoverageBuffer::clampToGrid(rect, r)) {
        return;
    }
    for (i32 y = r.y0; y <= r.y1; ++y) {
        for (i32 x = r.x0; x <= r.x1; ++x) {
            f32& d = depths[y * CoverageMask::kSize + x];
            // Written as a negated compare so that a NaN in the grid is replaced as well.
            if (mask.testBit(x, y) && !(d >= depth)) {
                d = depth;
            }
        }
    }
}

} // namespace Kavro::Runtime
