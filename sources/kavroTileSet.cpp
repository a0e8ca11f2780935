// The tiling of a camera's viewport into split planes and per-tile edge masks.
#include "kavroTileSet.hpp"

#include "kavroGeometry.hpp"
#include "kavroMatrixMath.hpp"

#include <cstring>

namespace Kavro {

namespace {

// An NDC point on the depth-0 plane taken back into camera space through the inverse
// projection.
Vector3 unproject(const Matrix4x4& inverse, f32 x, f32 y) { return transformProjective(inverse, Vector3(x, y, 0.0f)); }

// Normalised unless its length is 0.
Vector3 normalizedOrZero(const Vector3& v) { return lengthSquared(v) == 0.0f ? v : normalize(v); }

// The split plane through the pixel column x of a viewport of width w; its positive side
// holds the pixels to the right. A perspective plane runs through the eye and the column's
// edge on the depth-0 plane; an orthographic one is parallel to the view axis.
Vector4 verticalSplit(const Matrix4x4& inverse, bool orthographic, i32 x, i32 w) {
    const f32 ndc = 2.0f * f32(x) / f32(w) - 1.0f;
    if (orthographic)
        return Vector4(1.0f, 0.0f, 0.0f, -unproject(inverse, ndc, 0.0f).x);
    const Vector3 c = normalizedOrZero(cross(unproject(inverse, ndc, 1.0f), unproject(inverse, ndc, -1.0f)));
    return Vector4(c.x, c.y, c.z, 0.0f);
}

// The split plane through the pixel row y of a viewport of height h; its positive side
// holds the pixels above (smaller y).
Vector4 horizontalSplit(const Matrix4x4& inverse, bool orthographic, i32 y, i32 h) {
    const f32 ndc = 1.0f - 2.0f * f32(y) / f32(h);
    if (orthographic)
        return Vector4(0.0f, 1.0f, 0.0f, -unproject(inverse, 0.0f, ndc).y);
    const Vector3 c = normalizedOrZero(cross(unproject(inverse, -1.0f, ndc), unproject(inverse, 1.0f, ndc)));
    return Vector4(c.x, c.y, c.z, 0.0f);
}

// The split edges of a tiling: the right edges that rise from tile to tile and the bottom
// edges that rise from tile to tile, with the extent of all tiles together with 0.
struct TileEdges {
    i32 minX = 0, minY = 0, width = 0, height = 0;
    i32 xs[kMaxTileCount] = {};
    i32 ys[kMaxTileCount] = {};
    i32 columns = 0;  // vertical splits
    i32 rows = 0;     // horizontal splits
};

TileEdges findEdges(const Tile* tiles, i32 count) {
    TileEdges e;
    for (i32 i = 0; i < count; ++i) {
        e.minX = tiles[i].left < e.minX ? tiles[i].left : e.minX;
        e.minY = tiles[i].top < e.minY ? tiles[i].top : e.minY;
        e.width = tiles[i].right > e.width ? tiles[i].right : e.width;
        e.height = tiles[i].bottom > e.height ? tiles[i].bottom : e.height;
    }
    i32 lastX = 0, lastY = 0;
    for (i32 i = 0; i < count; ++i) {
        const Tile& t = tiles[i];
        if (t.right < e.width && t.right > lastX) {
            e.xs[e.columns++] = t.right;
            lastX = t.right;
        }
        if (t.bottom < e.height && t.bottom > lastY) {
            e.ys[e.rows++] = t.bottom;
            lastY = t.bottom;
        }
    }
    return e;
}

// True when the tiles, taken row by row, are exactly the cells of the grid the splits
// make: the only case in which a tile's edges are known split planes.
bool isRowMajorGrid(const Tile* tiles, i32 count, const TileEdges& e) {
    if (count != (e.columns + 1) * (e.rows + 1))
        return false;
    for (i32 k = 0; k < count; ++k) {
        const i32 c = k % (e.columns + 1), r = k / (e.columns + 1);
        const Tile& t = tiles[k];
        if (t.left != (c == 0 ? e.minX : e.xs[c - 1]) || t.right != (c == e.columns ? e.width : e.xs[c]) ||
            t.top != (r == 0 ? e.minY : e.ys[r - 1]) || t.bottom != (r == e.rows ? e.height : e.ys[r]))
            return false;
    }
    return true;
}

} // namespace

void TileSet::setTiling(const Tile* tiles, i32 count, const Matrix4x4& projection, bool orthographic) {
    if (count <= 0 || !tiles) {
        m_tileCount = 0;
        return;
    }
    if (count > kMaxTileCount)
        count = kMaxTileCount;
    const TileEdges e = findEdges(tiles, count);

    // Vertical planes first, then horizontal; a tiling with more edges than the table holds
    // keeps the first 16 (it is no grid, so no record refers to them).
    Vector4 planes[2 * kMaxTileCount];
    i32 planeCount = 0;
    Matrix4x4 inverse;
    if (e.columns + e.rows > 0)
        invertMatrix4x4(inverse, projection);
    for (i32 i = 0; i < e.columns; ++i)
        planes[planeCount++] = verticalSplit(inverse, orthographic, e.xs[i], e.width);
    for (i32 i = 0; i < e.rows; ++i)
        planes[planeCount++] = horizontalSplit(inverse, orthographic, e.ys[i], e.height);
    setSplitPlanes(planes, planeCount);

    std::memset(static_cast<void*>(m_records), 0, sizeof(m_records));
    if (isRowMajorGrid(tiles, count, e)) {
        const i32 nV = e.columns;
        for (i32 k = 0; k < count; ++k) {
            const Tile& t = tiles[k];
            const i32 c = k % (nV + 1), r = k / (nV + 1);
            const u32 left = t.left > e.minX ? 1u << (c - 1) : 0;
            const u32 top = t.top > e.minY ? 1u << (nV + r - 1) : 0;
            const u32 bottom = t.bottom < e.height ? 1u << (nV + r) : 0;
            const u32 right = t.right < e.width ? 1u << c : 0;
            const u32 bounding = left | top | bottom | right;
            if (bounding == 0)
                continue;
            m_records[k] = TileRecord{t.left, t.top, t.right, t.bottom, bounding, left | bottom, top | right};
        }
    }
    m_tileCount = count;
}

void TileSet::setSplitPlanes(const Vector4* planes, i32 count) {
    count = count < 0 ? 0 : count > kMaxSplitPlanes ? kMaxSplitPlanes : count;
    for (i32 i = 0; i < count; ++i)
        m_splitPlanes[i] = planes[i];
    m_splitPlaneCount = count;
}

void TileSet::transformSplitPlanes(const Matrix3x4& cameraToCell) {
    transformPlanes(m_cellSplitPlanes, m_splitPlanes, cameraToCell, u32(m_splitPlaneCount));
    for (i32 i = m_splitPlaneCount; i < kMaxSplitPlanes; ++i)
        m_cellSplitPlanes[i] = Vector4();
}

const TileRecord* TileSet::getTiles(i32& count) const {
    if (m_tileCount < 1) {
        count = 0;
        return nullptr;
    }
    count = m_tileCount;
    return m_records;
}

void TileSet::copyTileRects(Tile* rects, i32& count) const {
    count = m_tileCount;
    for (i32 i = 0; i < count; ++i)
        rects[i] = Tile{m_records[i].left, m_records[i].top, m_records[i].right, m_records[i].bottom};
}

} // namespace Kavro
