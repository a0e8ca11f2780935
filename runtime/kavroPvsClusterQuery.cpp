/*
 * Merges the PVS rows of the leaves that belong to one global cluster. The index is split into a
 * tile and a local cluster, the local cluster gives a range of cells, and a walk of the tile's
 * tree picks the leaves with a cell in that range. Leaves can share a group, so groupsDone lets a
 * row be decoded once, while m_objectDone keeps an object found in several rows from being
 * appended twice.
 */
#include "kavroPvsClusterQuery.hpp"

#include "kavroBitRange.hpp"
#include "kavroCellVisualizer.hpp"
#include "kavroPvsRows.hpp"

namespace Kavro::Runtime {

PvsClusterQuery::PvsClusterQuery(Query& query, i32 globalCluster) : m_query(query), m_cluster(globalCluster) {
    const u32 objects = query.getData() != nullptr ? query.getData()->getObjectCount() : 0;
    // Zeroed because a set bit means done. A failed allocation leaves null, which isReady reports
    // and execute turns into ERROR_CAPACITY.
    m_objectDone = static_cast<u32*>(query.allocate(4 * wordsForBits(objects), true));
}

PvsClusterQuery::~PvsClusterQuery() {
    if (m_objectDone != nullptr) {
        m_query.release(m_objectDone);
    }
}

void PvsClusterQuery::execute(IndexList* objects, u32* clusterBits) {
    if (!isReady()) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    u32 tileIndex = 0, slot = 0, local = 0;
    if (!m_query.splitClusterIndex(m_cluster, tileIndex, slot, local)) {
        m_query.setError(ERROR_OUTSIDE);
        return;
    }
    const TomeTile* tile = m_query.getTile(tileIndex);
    if (tile == nullptr) {
        m_query.setError(ERROR_TILE_MISSING);
        return;
    }
    const Vector3 min = tile->getMin(), max = tile->getMax();
    const TreeView tree = tile->getTree();
    m_groupMap = tile->getPvsGroupMapView(tile->getLeafCount());
    if (!m_groupMap.isPresent() || !m_traversal.init(tree, min.data(), max.data(), nullptr, nullptr,
                                                     BSPTraversal::kUseDefaultDepth)) {
        m_query.setError(ERROR_UNSUPPORTED);
        return;
    }
    const TomeData& data = *m_query.getData();
    const u32 objectCount = data.getObjectCount();
    const u32 clusterCount = data.getTotalClusters();
    const u32 rows = tile->getPvsRowCount();
    // Has to pass before a row is merged, as the merge is given these counts along with the row.
    if (!pvsRowsFitCounts(*tile, objectCount, clusterCount)) {
        m_query.setError(ERROR_PVS_DATA_END);
        return;
    }
    // Indexed by group, so sized by the row count.
    u32* groupsDone = static_cast<u32*>(m_query.allocate(4 * wordsForBits(rows), true));
    if (groupsDone == nullptr) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    u32 first = 0, end = 0;
    tile->getClusterCells(local, first, end);
    // Holds the latest failure only. The loop goes on after one, so the outputs still gain the
    // rows of the other groups.
    i32 error = ERROR_OK;
    BSPNode node;
    while (m_traversal.next(node)) {
        if (node.code != kLeafCode) {
            error = ERROR_UNSUPPORTED; // a tree deeper than the walker goes: leaves unseen
            continue;
        }
        const u32 leaf = leafIndexOf(tree, node.node);
        i32 cells[2];
        const i32 count = tile->getLeafCells(leaf, cells);
        bool inCluster = false;
        for (i32 k = count - 1; k >= 0; --k) {
            // One cell inside the half-open range is enough: for 10 to 14, cells 10 to 13 match. A
            // negative cell becomes huge through the cast and fails.
            inCluster = inCluster || (u32(cells[k]) >= first && u32(cells[k]) < end);
        }
        // Leaves outside the cluster get -1 too, so the test below drops them together with leaves
        // without a usable group.
        const i32 group = inCluster ? tile->getLeafPvsGroup(m_groupMap, leaf) : -1;
        if (group < 0 || u32(group) >= rows) {
            continue;
        }
        // Drawn ahead of the groupsDone test, so that leaves sharing a group each show their box.
        m_query.drawBox(Vector3(node.min), Vector3(node.max), kLeafBoxColour, Query::DEBUG_CELL_BOXES);
        if (testBit(groupsDone, u32(group))) {
            continue;
        }
        // Marked before decoding, so a group whose row fails is not tried again for its other
        // leaves.
        setBit(groupsDone, u32(group));
        const u32* row = decodePvsRow(m_query, *tile, u32(group));
        if (row == nullptr) {
            error = ERROR_PVS_DATA_END; // this group contributes nothing; the others go on
            continue;
        }
        if (!mergePvsRow(objects, m_objectDone, clusterBits, row, objectCount, clusterCount, tile->getFlags())) {
            error = ERROR_CAPACITY;
        }
        // The row goes back before the next one is decoded and before groupsDone, the reverse of
        // the order they were taken in.
        releasePvsRow(m_query, *tile, row);
    }
    m_query.release(groupsDone);
    m_query.setError(error);
}

} // namespace Kavro::Runtime
