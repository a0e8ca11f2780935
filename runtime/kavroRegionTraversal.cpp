/*
 * Yields the tiles a region reaches and, for each, the leaves holding accepted cells, by nesting
 * two tree walks. nextTile advances the top walk to a usable tile, sets the tile's first cluster
 * and cell mask, and starts the tile walk; nextLeaf then drains that walk, so it gives nothing
 * before the first nextTile. Both levels test the region's shapes against the boxes again
 * themselves. The query, region and reference point are held by reference or pointer and must
 * outlive the traversal.
 */
#include "kavroRegionTraversal.hpp"

#include "kavroBitRange.hpp"
#include "kavroDebugRenderer.hpp"

namespace Kavro::Runtime {

namespace {

bool startWalk(IntersectRegion& walk, const TreeView& tree, const Vector3& min, const Vector3& max,
               const f32* referencePoint) {
    return walk.init(tree, min.data(), max.data(), nullptr, referencePoint, BSPTraversal::kUseDefaultDepth);
}

bool isLeaf(const BSPNode& node) { return node.code == kLeafCode; }

} // namespace

RegionTraversal::RegionTraversal(Query& query, const Region& region, const f32* referencePoint, bool drawLeaves)
    : m_query(query), m_region(region), m_referencePoint(referencePoint), m_topWalk(region), m_tileWalk(region),
      m_drawLeaves(drawLeaves) {
    const TomeData* data = query.getData();
    // Without cluster bits the mask stays null, which later means that every cell is accepted. A
    // failed allocation also leaves it null, so m_ready must keep the walk from starting, or cells
    // of unwanted clusters would pass.
    if (region.hasClusterBits()) {
        m_cellMask = static_cast<u32*>(query.allocate(kCellMaskBytes, false));
        m_ready = m_cellMask != nullptr;
    }
    // A region that misses the data's box walks nothing, even where the tree has no split
    // to prune it at.
    if (m_ready && data != nullptr && regionReaches(data->getMin(), data->getMax()))
        startWalk(m_topWalk, data->getTopTree(), data->getMin(), data->getMax(), referencePoint);
}

RegionTraversal::~RegionTraversal() {
    if (m_cellMask)
        m_query.release(m_cellMask);
}

bool RegionTraversal::regionReaches(const Vector3& min, const Vector3& max) const {
    // Each shape is tested alone, so a box can pass without touching their common part; a region
    // with no shapes reaches every box.
    for (i32 i = 0; i < m_region.getShapeCount(); ++i) {
        if (!shapeReachesNode(min, max, m_region.getShape(i)))
            return false;
    }
    return true;
}

bool RegionTraversal::markClusterCells(const TomeTile& tile) {
    const u32 cells = tile.getCellCount();
    // Only this tile's range is cleared; bits beyond it may be left from an earlier tile, and
    // nextLeaf's cell bound keeps them from being read.
    clearBitRange(m_cellMask, 0, cells);
    bool any = false;
    for (u32 k = 0; k < tile.getClusterCount(); ++k) {
        // Region bits use data-wide cluster numbers: with m_firstCluster 40, local cluster 2 tests
        // bit 42.
        if (!m_region.testCluster(m_firstCluster + k))
            continue;
        u32 first, end;
        tile.getClusterCells(k, first, end);
        end = end < cells ? end : cells;
        if (first < end) {
            setBitRange(m_cellMask, first, end);
            any = true;
        }
    }
    return any;
}

u32 RegionTraversal::nextTile(u32* activeShapes) {
    // Reset first, so that after the last tile nextLeaf returns false and does not go on with the
    // old one.
    m_tile = nullptr;
    m_inTile = false;
    const TomeData* data = m_query.getData();
    BSPNode node;
    while (data != nullptr && m_topWalk.next(node)) {
        if (!isLeaf(node))
            continue;  // a node at the depth limit has no tile
        const TreeView top = data->getTopTree();
        const u32 tileIndex = leafIndexOf(top, node.node);
        // Tiles may be absent: the walk goes on with the next one.
        const TomeTile* tile = m_query.getTile(tileIndex);
        if (tile == nullptr || !regionReaches(tile->getMin(), tile->getMax()))
            continue;
        // Must precede markClusterCells, which adds m_firstCluster to local cluster numbers.
        m_firstCluster = data->getFirstCluster(tile->getId(), u32(tile->getSlot()));
        if (m_cellMask != nullptr && !markClusterCells(*tile))
            continue;
        // A leaf at depth 0 is the root, with no split above it to settle any shape, and depth - 1
        // would wrap around.
        if (activeShapes != nullptr)
            *activeShapes = node.depth == 0 ? m_topWalk.getAllShapes() : m_topWalk.getActiveShapes(node.depth - 1u);
        m_tile = tile;
        m_inTile = startWalk(m_tileWalk, tile->getTree(), tile->getMin(), tile->getMax(), m_referencePoint);
        return tileIndex;
    }
    return kNoTile;
}

bool RegionTraversal::nextLeaf(u32& leaf, i32* cells, i32* cellCount) {
    if (m_tile == nullptr || !m_inTile)
        return false;
    const TreeView tree = m_tile->getTree();
    const u32 tileCells = m_tile->getCellCount();
    BSPNode node;
    while (m_tileWalk.next(node)) {
        const Vector3 min(node.min), max(node.max);
        // Leaves are never visited: the shapes are tested against the leaf itself here.
        if (!isLeaf(node) || !regionReaches(min, max))
            continue;
        const u32 index = leafIndexOf(tree, node.node);
        i32 found[2];
        const i32 n = m_tile->getLeafCells(index, found);
        i32 accepted[2];
        i32 count = 0;
        for (i32 k = 0; k < n; ++k) {
            const u32 cell = u32(found[k]);
            // The unsigned cast turns a negative cell into a huge number, so the bound drops it
            // too. Accepted cells are packed to the front: if only the second of two passes, it
            // lands in accepted[0] with count 1.
            if (cell < tileCells && (m_cellMask == nullptr || testBit(m_cellMask, cell)))
                accepted[count++] = found[k];
        }
        if (count == 0)
            continue;
        leaf = index;
        for (i32 k = 0; k < count && cells != nullptr; ++k)
            cells[k] = accepted[k];
        if (cellCount != nullptr)
            *cellCount = count;
        if (m_drawLeaves && m_query.isDrawing(Query::DEBUG_CELL_BOXES)) {
            const i32 local = m_tile->findCellCluster(u32(accepted[count - 1]));
            // The last accepted cell picks the colour; a cell found in no cluster falls back to
            // the tile's first cluster.
            const Vector4 colour = debugColor(m_firstCluster + u32(local < 0 ? 0 : local));
            m_query.drawBox(min, max, colour, Query::DEBUG_CELL_BOXES);
            m_query.drawPoint((min + max) * 0.5f, colour, Query::DEBUG_CELL_BOXES);
        }
        return true;
    }
    return false;
}

} // namespace Kavro::Runtime
