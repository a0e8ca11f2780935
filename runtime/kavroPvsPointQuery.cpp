/*
 * Finds the leaf that holds a point and merges the PVS row of that leaf's group into the caller's
 * outputs. The lookups and checks come first and return early, so the merge is the first step that
 * writes to the outputs. Debug drawing follows the merge because it reads the object list the
 * merge has filled.
 */
#include "kavroPvsPointQuery.hpp"

#include "kavroCellVisualizer.hpp"
#include "kavroPortalPathVisualizer.hpp"
#include "kavroPvsRows.hpp"

namespace Kavro::Runtime {

PvsPointQuery::PvsPointQuery(Query& query, const Vector3& point, const SimdFrustum* frustum)
    : m_query(query), m_point(point), m_frustum(frustum) {}

i32 PvsPointQuery::execute(IndexList* objects, u32* objectBits, u32* clusterBits) {
    const u32 tileIndex = m_query.findTile(m_point.data());
    if (tileIndex == ~0u) {
        return ERROR_OUTSIDE;
    }
    const TomeTile* tile = m_query.getTile(tileIndex);
    if (tile == nullptr) {
        return ERROR_TILE_MISSING;
    }
    const u32 leaf = m_query.findLeaf(tile, m_point.data());
    if (leaf == ~0u) {
        return ERROR_OUTSIDE;
    }
    m_groupMap = tile->getPvsGroupMapView(tile->getLeafCount());
    if (!m_groupMap.isPresent()) {
        return ERROR_UNSUPPORTED;
    }
    const i32 group = tile->getLeafPvsGroup(m_groupMap, leaf);
    // A negative group is ruled out before the cast; the upper test keeps the row index inside the
    // tile's rows.
    if (group < 0 || static_cast<u32>(group) >= tile->getPvsRowCount()) {
        return ERROR_NO_PVS_GROUP;
    }
    const TomeData& data = *m_query.getData();
    const u32 objectCount = data.getObjectCount();
    const u32 clusterCount = data.getTotalClusters();
    if (!pvsRowsFitCounts(*tile, objectCount, clusterCount)) {
        return ERROR_PVS_DATA_END;
    }
    const u32* row = decodePvsRow(m_query, *tile, static_cast<u32>(group));
    if (row == nullptr) {
        return ERROR_PVS_DATA_END;
    }
    // The result is kept rather than returned at once, so that the row is released and the drawing
    // done even when the list ran full.
    const bool fits = mergePvsRow(objects, objectBits, clusterBits, row, objectCount, clusterCount, tile->getFlags());
    releasePvsRow(m_query, *tile, row);
    if (m_query.isDrawing(Query::DEBUG_LEAF_BOXES))
        PvsGroupLines(m_query, *tile, group).run();
    if (m_query.hasDebugRenderer())
        drawPortalPaths(objects);
    return fits ? ERROR_OK : ERROR_CAPACITY;
}

void PvsPointQuery::drawPortalPaths(const IndexList* objects) {
    const Tome* tome = m_query.getDebugTome();
    if (tome == nullptr || objects == nullptr)
        return;
    // The visualizer holds two arrays of 4096 words, 32 KB in all, so it is placed in the arena
    // and not on the stack.
    ArenaObject<PortalPathVisualizer> paths(m_query, tome, m_query, m_point, m_frustum);
    if (!paths || paths->getStartCell() < 0)
        return;
    const IndexList& only = m_query.getDebugObjects();
    // Runs over the whole list, so objects that were in it before this query get a path as well.
    for (i32 i = 0; i < objects->getSize(); ++i) {
        const u32 object = objects->get(i);
        // An empty debug list selects every object; otherwise the object must be found in it.
        bool listed = only.getSize() == 0;
        for (i32 k = 0; k < only.getSize() && !listed; ++k)
            listed = only.get(k) == object;
        if (listed)
            paths->visualizeObject(static_cast<i32>(object));
    }
}

} // namespace Kavro::Runtime
