// Viewport tiling: the edge masks of grids, the split planes' sides checked against pixels
// for symmetric, off-axis and orthographic frusta, and the conservative answer for tilings
// that are not grids.
#include "kavroCameraProjection.hpp"
#include "kavroTileSet.hpp"
#include "kavroVectorMath.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Kavro;

namespace {

// Both sizes divide evenly by 2 and by 4, so the grids below get whole-pixel edges (160 and 120
// apart for 4 x 4) and the integer division in grid() drops nothing.
constexpr i32 kWidth = 640;
constexpr i32 kHeight = 480;

// Top comes before bottom, and camera y runs upward, so an upright view passes t > b.
Frustum frustum(f32 l, f32 r, f32 t, f32 b, f32 n, f32 f, i32 type = 0) { return Frustum{l, r, t, b, n, f, type}; }

// The set gets its planes from the projection matrix built here, not from the frustum itself. The
// default frustum is symmetric, which puts the middle split of an even grid through x = 0 or y =
// 0.
TileSet tiled(const std::vector<Tile>& tiles, const Frustum& f = frustum(-1, 1, 1, -1, 1, 100)) {
    Matrix4x4 projection;
    buildProjection(projection, f);
    TileSet set;
    set.setTiling(tiles.data(), i32(tiles.size()), projection, isOrthographic(f));
    return set;
}

// Tiles come row by row from the top left, so tile k sits in row k / columns and column k %
// columns. A tile's right edge and its neighbour's left edge come from the same expression, so
// they match exactly.
std::vector<Tile> grid(i32 columns, i32 rows) {
    std::vector<Tile> tiles;
    for (i32 r = 0; r < rows; ++r)
        for (i32 c = 0; c < columns; ++c)
            tiles.push_back(Tile{c * kWidth / columns, r * kHeight / rows, (c + 1) * kWidth / columns,
                                 (r + 1) * kHeight / rows});
    return tiles;
}

// Bit i stands for split plane i. In the grids below, bounding is the union of the other two
// masks, and no plane is in both of them.
struct Masks {
    u32 bounding, positive, negative;
};

TEST(TileSet, GridMasks) {
    struct Case {
        const char* name;
        std::vector<Tile> tiles;
        i32 planes;
        std::vector<Masks> masks;
    };
    // In the 2 x 2 grid, plane 0 is the vertical split and plane 1 the horizontal one. Tile 0, top
    // left, is left of plane 0 (negative 1) and above plane 1 (positive 2), so its bounding mask
    // is 3. In the row of four, tile 1 lies between planes 0 and 1: positive 1, negative 2.
    const Case cases[] = {
        {"2 x 2", grid(2, 2), 2, {{3, 2, 1}, {3, 3, 0}, {3, 0, 3}, {3, 1, 2}}},
        {"four in a row", grid(4, 1), 3, {{1, 0, 1}, {3, 1, 2}, {6, 2, 4}, {4, 4, 0}}},
        {"one column of two", grid(1, 2), 1, {{1, 1, 0}, {1, 0, 1}}},
        {"the whole viewport", grid(1, 1), 0, {{0, 0, 0}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TileSet set = tiled(c.tiles);
        EXPECT_EQ(set.splitPlaneCount(), c.planes);
        EXPECT_EQ(set.tileCount(), i32(c.tiles.size()));
        for (size_t k = 0; k < c.masks.size(); ++k) {
            const TileRecord& r = set.record(i32(k));
            EXPECT_EQ(r.boundingMask, c.masks[k].bounding) << k;
            EXPECT_EQ(r.positiveMask, c.masks[k].positive) << k;
            EXPECT_EQ(r.negativeMask, c.masks[k].negative) << k;
            // A single tile has no inner edge, so even its rectangle is left at zero: right reads
            // 0, not 640.
            const bool zero = c.masks[k].bounding == 0;
            EXPECT_EQ(r.right, zero ? 0 : c.tiles[k].right) << "a record without edges is all zero";
        }
    }
}

TEST(TileSet, TwoByTwoPlanesAreVerticalThenHorizontal) {
    const TileSet set = tiled(grid(2, 2));
    const Vector4 vertical = set.splitPlanes()[0], horizontal = set.splitPlanes()[1];
    // Both normals have unit length and point right and up, which is why the top tiles carry the
    // horizontal plane in their positive mask.
    EXPECT_NEAR(vertical.x, 1.0f, 1e-6f);
    EXPECT_NEAR(vertical.y, 0.0f, 1e-6f);
    EXPECT_NEAR(horizontal.y, 1.0f, 1e-6f);
    EXPECT_NEAR(horizontal.x, 0.0f, 1e-6f);
    // A perspective split passes through the eye, so its constant term is exactly zero.
    EXPECT_EQ(vertical.w, 0.0f);
}

// A camera-space point seen at pixel (px, py) at depth z.
Vector3 pointAtPixel(const Frustum& f, f32 px, f32 py, f32 z) {
    const f32 x = f.left + (f.right - f.left) * px / f32(kWidth);
    // Pixel rows count downward while y grows upward, hence the subtraction from the top.
    const f32 y = f.top - (f.top - f.bottom) * py / f32(kHeight);
    // Parallel rays keep x and y at every depth. The early return also avoids dividing by the near
    // distance, which is 0 in the orthographic case below.
    if (isOrthographic(f))
        return Vector3(x, y, z);
    return Vector3(x * z / f.near, y * z / f.near, z);
}

// Inside a tile exactly when on the positive side of its positive planes and on the
// negative side of its negative planes.
bool insideTile(const TileSet& set, i32 k, const Vector3& p) {
    // A record with empty masks accepts every point. A point exactly on a plane passes on both
    // sides, so callers must stay off the edges to get a single owner.
    const TileRecord& r = set.record(k);
    for (i32 i = 0; i < set.splitPlaneCount(); ++i) {
        const f32 d = planeDistance(set.splitPlanes()[i], p);
        if (((r.positiveMask >> i) & 1) && d < 0.0f)
            return false;
        if (((r.negativeMask >> i) & 1) && d > 0.0f)
            return false;
    }
    return true;
}

TEST(TileSet, EveryPixelLandsInItsOwnTile) {
    const struct {
        const char* name;
        Frustum f;
    } frusta[] = {
        {"symmetric", frustum(-1, 1, 0.75f, -0.75f, 1, 100)},
        {"off-axis", frustum(-0.5f, 1.5f, 1, -0.25f, 1, 100)},
        {"off-axis, far near plane", frustum(-3, 1, 2, -1, 4, 50)},
        {"orthographic off-axis", frustum(-2, 6, 3, -1, 0, 10, kOrthographicFrustum)},
    };
    const std::vector<Tile> tiles = grid(4, 4);
    for (const auto& entry : frusta) {
        SCOPED_TRACE(entry.name);
        const TileSet set = tiled(tiles, entry.f);
        // Three inner columns and three inner rows give six planes. Stopping here keeps a wrong
        // count from flooding the pixel loops with failures.
        ASSERT_EQ(set.splitPlaneCount(), 6);
        for (i32 k = 0; k < 16; ++k) {
            const Tile& t = tiles[size_t(k)];
            // Pixel centres just inside each corner, at two depths.
            const f32 xs[] = {f32(t.left) + 0.5f, f32(t.right) - 0.5f};
            // Half a pixel of inset keeps the points off the split planes, where two tiles would
            // both claim them. The depths 5 and 9 lie between near and far in all four frusta.
            const f32 ys[] = {f32(t.top) + 0.5f, f32(t.bottom) - 0.5f};
            for (f32 px : xs)
                for (f32 py : ys)
                    for (f32 z : {5.0f, 9.0f}) {
                        const Vector3 p = pointAtPixel(entry.f, px, py, z);
                        // Testing all sixteen tiles shows that the point is in its own tile and
                        // also that no other tile claims it.
                        for (i32 other = 0; other < 16; ++other)
                            ASSERT_EQ(insideTile(set, other, p), other == k)
                                << "pixel " << px << "," << py << " z " << z << " tile " << other;
                    }
        }
    }
}

TEST(TileSet, OffAxisSplitLiesWhereThePixelIs) {
    // Pixel 160 of 640 with left -0.5 and right 1.5 at near 1 looks along x/z = 0.
    const TileSet set = tiled(grid(4, 1), frustum(-0.5f, 1.5f, 1, -1, 1, 3));
    const Vector4 p = set.splitPlanes()[0];
    EXPECT_NEAR(planeDistance(p, Vector3(0, 0, 1)), 0.0f, 1e-6f);
    EXPECT_GT(planeDistance(p, Vector3(0.1f, 0, 1)), 0.0f);
    // With a unit normal along x the distance is just x, so -1 here. Had the off-centre term the
    // wrong sign, the plane would run through this very point and the distance would be 0.
    EXPECT_NEAR(planeDistance(p, Vector3(-1, 0, 1)), -1.0f, 1e-5f) << "not the mirrored x/z = -1";
}

TEST(TileSet, TilingsThatAreNoGridAreConservative) {
    const struct {
        const char* name;
        std::vector<Tile> tiles;
    } cases[] = {
        {"one tall tile beside two short ones", {{0, 0, 320, 480}, {320, 0, 640, 240}, {320, 240, 640, 480}}},
        {"a viewport that starts at 10", {{10, 0, 320, 480}, {320, 0, 640, 480}}},
        {"a gap between tiles", {{0, 0, 300, 480}, {320, 0, 640, 480}}},
        {"columns out of order", {{320, 0, 640, 480}, {0, 0, 320, 480}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const TileSet set = tiled(c.tiles);
        EXPECT_EQ(set.tileCount(), i32(c.tiles.size()));
        // Empty masks mean that no split plane can reject anything for the tile, so nothing
        // visible is lost when the layout is not understood.
        for (i32 k = 0; k < set.tileCount(); ++k)
            EXPECT_EQ(set.record(k).boundingMask | set.record(k).positiveMask | set.record(k).negativeMask, 0u) << k;
    }

    // Sixteen tiles stepping down the diagonal make 30 edges; 16 planes are kept.
    std::vector<Tile> diagonal;
    // The inner edges lie at 15 multiples of 40 across and 15 multiples of 30 down.
    for (i32 i = 0; i < 16; ++i)
        diagonal.push_back(Tile{i * 40, i * 30, (i + 1) * 40, (i + 1) * 30});
    const TileSet set = tiled(diagonal);
    EXPECT_EQ(set.splitPlaneCount(), kMaxSplitPlanes);
    EXPECT_EQ(set.record(15).boundingMask, 0u);
}

TEST(TileSet, CountZeroKeepsThePlanesAndTransformMovesThem) {
    TileSet set = tiled(grid(2, 2));
    Matrix4x4 identity;
    setIdentity(identity);
    // Count 0 makes the null tile pointer acceptable. The matrix passed with it does not replace
    // the planes of the earlier call.
    set.setTiling(nullptr, 0, identity, false);
    EXPECT_EQ(set.tileCount(), 0);
    EXPECT_EQ(set.splitPlaneCount(), 2);
    // Starting at -1 shows that getTiles writes the count even when it returns null.
    i32 count = -1;
    EXPECT_EQ(set.getTiles(count), nullptr);
    EXPECT_EQ(count, 0);

    Matrix3x4 toCell = Matrix3x4::identity();
    toCell.setColumn(3, Vector3(4, 0, 0));
    // The moved planes go to a separate array, read through cellSplitPlanes().
    set.transformSplitPlanes(toCell);
    // The vertical split through the eye now passes through x = 4 in the cell.
    EXPECT_NEAR(planeDistance(set.cellSplitPlanes()[0], Vector3(4, 0, 1)), 0.0f, 1e-6f);
    EXPECT_GT(planeDistance(set.cellSplitPlanes()[0], Vector3(5, 0, 1)), 0.0f);
    // Index 2 is past the two planes in use, and such an entry reads as zero.
    EXPECT_EQ(set.cellSplitPlanes()[2].x, 0.0f);

    TileSet again = tiled(grid(2, 2));
    Tile rects[kMaxTileCount];
    again.copyTileRects(rects, count);
    ASSERT_EQ(count, 4);
    // Tile 3 is the bottom right one, {320, 240, 640, 480}.
    EXPECT_EQ(rects[3].left, 320);
    EXPECT_EQ(rects[3].bottom, 480);
    EXPECT_NE(again.getTiles(count), nullptr);
}

} // namespace
