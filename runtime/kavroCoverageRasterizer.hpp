// Convex quads from SimdFrustum::projectPortalCorners into a CoverageMask: edge functions
// evaluated at pixel centres (in 1/256-pixel fixed point, so every variant decides a pixel
// the same way; either winding; a centre on an edge is inside), the per-column XOR fill, and
// the depth grid update under a mask.
#pragma once

#include "kavroCoverageMask.hpp"
#include "kavroSimdFrustum.hpp"

namespace Kavro::Runtime {

// E_k(x, y) = a[k] X + b[k] Y + c[k] at the centre (X, Y) of pixel (x, y) in 1/256 pixel; a
// pixel is inside when no E_k is negative.
struct QuadEdges {
    i64 a[4] = {0, 0, 0, 0};
    i64 b[4] = {0, 0, 0, 0};
    i64 c[4] = {-1, -1, -1, -1}; // default: nothing inside
};

// The edges of the quad's four screen corners, in their order; a quad without area has
// none inside.
QuadEdges setupQuadEdges(const SimdFrustum::PortalCorners& quad);

// Sets the quad's pixels. A quad reaching behind the eye sets the whole mask and gives -1;
// otherwise the number of pixels inside. Large quads go tile by tile with whole-tile accept
// and reject; both ways set the same pixels.
i32 rasterizeConvexPolygon(CoverageMask& mask, const SimdFrustum::PortalCorners& quad);
// The scalar form over rect: the four edge values stepped along rows and columns.
i32 rasterizeQuadEdges(CoverageMask& mask, const QuadEdges& edges, const ScreenRect& rect);
// Flips, per column, the pixel at each edge's row (edges ordered by x, slopes with 8
// fraction bits; rows past the bottom flip row 127, rows above the top none; columns are
// kept on the grid), then XOR-fills the quad's rows. The mask must be clear in those rows.
void rasterizeQuadXor(const SimdFrustum::PortalCorners& quad, CoverageMask& mask);
// depths: 128 x 128 floats, row after row. Every set pixel inside rect gets depth unless its
// value is already at least depth.
void updateMaxDepth(const CoverageMask& mask, const ScreenRect& rect, f32* depths, f32 depth);

} // namespace Kavro::Runtime
