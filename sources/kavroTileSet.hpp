// A camera's tiling of its viewport: up to 16 tile rectangles, the split planes through
// the eye along their inner edges, and per tile the split planes that bound it. The camera
// refills it on every tiling and frustum change; every request carries it whole, with its
// split planes moved into cell space, and the traversal gives visible objects their tile
// masks from it.
#pragma once

#include "kavroMatrix3x4.hpp"
#include "kavroTile.hpp"

namespace Kavro {

inline constexpr i32 kMaxTileCount = 16;
inline constexpr i32 kMaxSplitPlanes = 16;

// One tile: its rectangle in pixels and the split planes that bound it. The tile lies on
// the positive side of each plane in positiveMask and on the negative side of each plane in
// negativeMask; a record whose masks are 0 is all zero and holds every object.
struct TileRecord {
    i32 left = 0;
    i32 top = 0;
    i32 right = 0;
    i32 bottom = 0;
    u32 boundingMask = 0;
    u32 positiveMask = 0;
    u32 negativeMask = 0;
};

class TileSet {
public:
    TileSet() = default;

    // Tiles the viewport of a camera with this projection (orthographic or perspective).
    // count 0 sets the tile count to 0 and keeps everything else. Tiles that do not form a
    // row-major grid of whole rows and columns get all-zero records, so that every object
    // may be in every tile.
    void setTiling(const Tile* tiles, i32 count, const Matrix4x4& projection, bool orthographic);

    // Copies up to 16 camera-space split planes (other counts are clamped).
    void setSplitPlanes(const Vector4* planes, i32 count);
    // The split planes moved into cell space by the camera-to-cell matrix.
    void transformSplitPlanes(const Matrix3x4& cameraToCell);

    // The records and the tile count; null and 0 when there are no tiles.
    const TileRecord* getTiles(i32& count) const;
    // The rectangle of each of the count records.
    void copyTileRects(Tile* rects, i32& count) const;

    i32 tileCount() const { return m_tileCount; }
    i32 splitPlaneCount() const { return m_splitPlaneCount; }
    const Vector4* splitPlanes() const { return m_splitPlanes; }
    const Vector4* cellSplitPlanes() const { return m_cellSplitPlanes; }
    const TileRecord& record(i32 i) const { return m_records[i]; }

private:
    [[maybe_unused]] u32 m_header[4] = {};
    TileRecord m_records[kMaxTileCount];
    i32 m_tileCount = 0;
    [[maybe_unused]] u32 m_unused0[3] = {};
    Vector4 m_splitPlanes[kMaxSplitPlanes];
    i32 m_splitPlaneCount = 0;
    [[maybe_unused]] u32 m_unused1[3] = {};
    Vector4 m_cellSplitPlanes[kMaxSplitPlanes];
};

inline constexpr u32 kTileSetWords = 252;
static_assert(sizeof(TileRecord) == 7 * sizeof(u32));
static_assert(sizeof(TileSet) == kTileSetWords * sizeof(u32), "a request carries the tile set as 252 words");

} // namespace Kavro
