// Walks the tiles and then the leaves that a region reaches: the tree of tiles and each
// tile's tree of leaves through IntersectRegion, restricted to the cells of the region's
// clusters when it has cluster bits. Lives in a query's arena for one query operation;
// the region queries and the PVS region query run on it.
#pragma once

#include "kavroIntersectRegion.hpp"
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

class RegionTraversal {
public:
    static constexpr u32 kNoTile = ~0u;
    // One bit per local cell of a tile (cell counts are 16-bit).
    static constexpr u32 kCellMaskBytes = 8192;

    // Takes its cell mask from the query's arena when the region has cluster bits.
    RegionTraversal(Query& query, const Region& region, const f32* referencePoint, bool drawLeaves);
    ~RegionTraversal();
    RegionTraversal(const RegionTraversal&) = delete;
    RegionTraversal& operator=(const RegionTraversal&) = delete;

    // False when the arena had no room for the cell mask: the walk yields nothing.
    bool isReady() const { return m_ready; }
    // The next tile the region reaches (absent tiles are passed over), kNoTile at the end.
    // activeShapes receives the shapes that still cut the tile's leaf.
    u32 nextTile(u32* activeShapes = nullptr);
    // The next leaf of the current tile with an accepted cell: its leaf index, its accepted
    // cells (at most 2) and their count; false when the tile has none left.
    bool nextLeaf(u32& leaf, i32* cells = nullptr, i32* cellCount = nullptr);

    const TomeTile* getTile() const { return m_tile; }
    u32 getFirstCluster() const { return m_firstCluster; }

private:
    // Every shape reaches the box, as the walk prunes (a point must lie in it).
    bool regionReaches(const Vector3& min, const Vector3& max) const;
    // Marks the cells of the tile's clusters that the region holds; false when none.
    bool markClusterCells(const TomeTile& tile);

    Query& m_query;
    const Region& m_region;
    const f32* m_referencePoint;
    IntersectRegion m_topWalk;
    IntersectRegion m_tileWalk;
    const TomeTile* m_tile = nullptr;
    u32 m_firstCluster = 0;
    u32* m_cellMask = nullptr;
    bool m_drawLeaves;
    bool m_ready = true;
    bool m_inTile = false;
};

} // namespace Kavro::Runtime
