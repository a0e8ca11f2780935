/*
 * Merges the PVS rows of the leaves inside a region, tile by tile, as the traversal hands them
 * out. Group numbers index the rows of one tile, so groupsDone is taken anew for each tile, while
 * m_objectDone lasts for the whole query and keeps an object seen from several tiles from being
 * appended twice.
 */
#include "kavroPvsRegionQuery.hpp"

#include "kavroBitRange.hpp"
#include "kavroPvsRows.hpp"

namespace Kavro::Runtime {

namespace {

u32* allocateObjectDone(Query& query) {
    const u32 objects = query.getData() != nullptr ? query.getData()->getObjectCount() : 0;
    return static_cast<u32*>(query.allocate(4 * wordsForBits(objects), true));
}

} // namespace

// Members are initialised in declaration order, so the bits are taken before the traversal's cell
// mask. The destructor relies on that, and reordering the members would break it.
PvsRegionQuery::PvsRegionQuery(Query& query, const Region& region)
    : m_query(query), m_objectDone(allocateObjectDone(query)),
      m_traversal(query, region, nullptr, query.hasDebugRenderer()) {}

PvsRegionQuery::~PvsRegionQuery() {
    // Gives back the traversal's cell mask, taken after these bits, with them.
    if (m_objectDone != nullptr) {
        m_query.release(m_objectDone);
    }
}

void PvsRegionQuery::execute(IndexList* objects, u32* clusterBits) {
    if (!isReady()) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    const TomeData& data = *m_query.getData();
    const u32 objectCount = data.getObjectCount();
    const u32 clusterCount = data.getTotalClusters();
    i32 error = ERROR_OK;
    while (m_traversal.nextTile() != RegionTraversal::kNoTile) {
        const TomeTile& tile = *m_traversal.getTile();
        m_groupMap = tile.getPvsGroupMapView(tile.getLeafCount());
        // Not an error: the tile just adds nothing to the union.
        if (!m_groupMap.isPresent()) {
            continue;
        }
        if (!pvsRowsFitCounts(tile, objectCount, clusterCount)) {
            error = ERROR_PVS_DATA_END;
            continue;
        }
        // Indexed by group, so sized by the row count.
        const u32 rows = tile.getPvsRowCount();
        u32* groupsDone = static_cast<u32*>(m_query.allocate(4 * wordsForBits(rows), true));
        if (groupsDone == nullptr) {
            // Unlike a bad tile or row, this ends the walk; what was merged so far stays in the
            // outputs.
            error = ERROR_CAPACITY;
            break;
        }
        u32 leaf = 0;
        while (m_traversal.nextLeaf(leaf)) {
            const i32 group = tile.getLeafPvsGroup(m_groupMap, leaf);
            // The sign and range tests come first, as they keep testBit inside groupsDone.
            if (group < 0 || u32(group) >= rows || testBit(groupsDone, u32(group))) {
                continue;
            }
            setBit(groupsDone, u32(group));
            const u32* row = decodePvsRow(m_query, tile, u32(group));
            if (row == nullptr) {
                error = ERROR_PVS_DATA_END;  // this group contributes nothing; the others go on
                continue;
            }
            if (!mergePvsRow(objects, m_objectDone, clusterBits, row, objectCount, clusterCount, tile.getFlags())) {
                error = ERROR_CAPACITY;
            }
            releasePvsRow(m_query, tile, row);
        }
        // Returned before the next tile, whose row count may call for another size.
        m_query.release(groupsDone);
    }
    // Set once at the end, so it reports the latest failure, or ERROR_OK when there was none.
    m_query.setError(error);
}

} // namespace Kavro::Runtime
