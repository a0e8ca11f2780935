/*
 * Answers graph questions by decoding portal records on demand from views taken once in the
 * constructor. A cluster number selects a portal range, each record is decoded into a Portal, and
 * its tile, slot and local number are resolved to a global cluster. Whether a portal passes also
 * depends on the query's current gates and tiles, so answers can change between calls.
 */
#include "kavroClusterGraph.hpp"

#include "kavroRegionShape.hpp"
#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {

// Keeps references to the query and its data, so both must outlive the graph.
ClusterGraph::ClusterGraph(Query& query)
    : m_query(query), m_data(*query.getData()), m_firstCluster(m_data.getFirstClusterView()),
      m_records(m_data.getClusterRecordsView()), m_clusterCount(m_data.getTotalClusters()), m_min(m_data.getMin()),
      m_max(m_data.getMax()) {}

ArrayView ClusterGraph::getPortals(u32 cluster) const {
    if (cluster >= m_records.count) {
        return {};
    }
    return m_data.getClusterPortalsView(RecordRanges::read(m_records, cluster));
}

u32 ClusterGraph::findCluster(const Vector3& point) const {
    const u32 cluster = m_query.findCluster(point.data());
    // Any out-of-range answer is folded into the one value callers test for.
    return cluster < m_clusterCount ? cluster : TomeLayout::kNoEntry;
}

u32 ClusterGraph::getTarget(const Portal& portal) const {
    const u32 k = m_data.mapTileIndex(portal.getTargetTile(), portal.getTargetSlot());
    if (k >= m_firstCluster.count) {
        return TomeLayout::kNoEntry;
    }
    // Local numbers count from the target tile's first cluster: first 120 and local 5 give 125.
    // The 64-bit sum can't wrap round to a valid cluster.
    const u64 target = u64(m_firstCluster.word(k)) + portal.getTargetLocal();
    return target < m_clusterCount ? u32(target) : TomeLayout::kNoEntry;
}

bool ClusterGraph::portalPasses(const Portal& portal) const {
    if (portal.isSkipped()) {
        return false;
    }
    // A gate the data does not count has no bit in the caller's array: it stays open.
    if (portal.isGate() && portal.getGateIndex() < m_data.getGateCount() && !m_query.isGateOpen(portal.getGateIndex())) {
        return false;
    }
    if (portal.hasSlotCheck()) {
        const TomeTile* tile = m_query.getTile(portal.getTargetTile());
        // The tile index alone is not enough here: the tile now present must also carry the slot
        // the portal names.
        return tile != nullptr && tile->getSlot() == static_cast<i32>(portal.getTargetSlot());
    }
    return true;
}

bool ClusterGraph::portalTouchesSphere(const Portal& portal, const Vector3& centre, f32 radius) const {
    if (portal.isGate()) {
        return true;
    }
    Vector3 a, b;
    portal.decodeRect(m_min, m_max, a, b);
    // The decoded corners need not be ordered, so they are sorted per axis into a box first.
    return sphereTouchesBox(minimum(a, b), maximum(a, b), centre, radius);
}

bool ClusterGraph::listClusterPortals(ClusterPortalList& list, u32 cluster) const {
    const ArrayView portals = getPortals(cluster);
    for (u32 i = 0; i < portals.count; ++i) {
        const Portal portal = getPortal(portals, i);
        if (!portalPasses(portal)) {
            continue;
        }
        // Room is checked only when a passable portal needs storing, so a list that ends exactly
        // full still succeeds. On failure the records already appended remain.
        if (list.records == nullptr || list.count < 0 || list.count >= list.capacity) {
            return false;
        }
        ClusterPortalRecord& record = list.records[list.count++];
        Vector3 a, b;
        if (portal.isGate()) {
            record.gate = static_cast<i32>(portal.getGateIndex());
        } else {
            portal.decodeRect(m_min, m_max, a, b);
            record.gate = -1;
        }
        for (u32 k = 0; k < 3; ++k) {
            record.cornerA[k] = a[k];
            record.cornerB[k] = b[k];
        }
        // May be kNoEntry: unlike forEachCrossing, this listing keeps passable portals that lead
        // to no cluster.
        record.target = getTarget(portal);
    }
    return true;
}

} // namespace Kavro::Runtime
