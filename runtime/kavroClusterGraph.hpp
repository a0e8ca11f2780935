// The cluster graph of bound Tome data, read in place: each global cluster's portals, where
// they lead and whether a search may cross them. Shared by the distance and flood searches.
#pragma once

#include "kavroQuery.hpp"
#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {

// One portal of a cluster as listClusterPortals gives it: the rectangle's corners (both 0
// for a gate) and the gate index (-1 for a portal that is not a gate).
struct ClusterPortalRecord {
    f32 cornerA[3];
    u32 target;
    f32 cornerB[3];
    i32 gate;
};
static_assert(sizeof(ClusterPortalRecord) == 32);

// Caller-owned storage for listClusterPortals; it never writes past capacity.
struct ClusterPortalList {
    i32 capacity = 0;
    i32 count = 0;
    ClusterPortalRecord* records = nullptr;
};

class ClusterGraph {
public:
    // The query must have data bound.
    explicit ClusterGraph(Query& query);

    u32 getClusterCount() const { return m_clusterCount; }
    Vector3 getMin() const { return m_min; }
    Vector3 getMax() const { return m_max; }
    // The portals of a global cluster in record order; empty past the last cluster.
    ArrayView getPortals(u32 cluster) const;
    static Portal getPortal(const ArrayView& portals, u32 i) { return Portal::read(portals.element(i)); }

    // The global cluster holding a point, -1 (as u32) when none.
    u32 findCluster(const Vector3& point) const;
    // The global cluster a portal leads to, -1 (as u32) when it names none.
    u32 getTarget(const Portal& portal) const;
    // Skip flag clear, its gate (if any) open, and, when it asks for a slot check, the
    // target tile present and carrying the portal's slot.
    bool portalPasses(const Portal& portal) const;
    // Calls visit(portal, target) for each portal of the cluster a search may cross, in
    // record order, until visit returns false; false when it was stopped so.
    template <typename Visit>
    bool forEachCrossing(u32 cluster, Visit&& visit) const {
        const ArrayView portals = getPortals(cluster);
        for (u32 i = 0; i < portals.count; ++i) {
            const Portal portal = getPortal(portals, i);
            const u32 target = getTarget(portal);
            if (target != TomeLayout::kNoEntry && portalPasses(portal) && !visit(portal, target)) {
                return false;
            }
        }
        return true;
    }
    // The rectangle, as a flat box in the data's bounds, reaches the sphere. A gate has no
    // rectangle to test: it counts as reaching.
    bool portalTouchesSphere(const Portal& portal, const Vector3& centre, f32 radius) const;
    // Appends the passable portals of a cluster; false when the list ran out of room.
    bool listClusterPortals(ClusterPortalList& list, u32 cluster) const;

private:
    Query& m_query;
    const TomeData& m_data;
    ArrayView m_firstCluster;
    ArrayView m_records;
    u32 m_clusterCount;
    Vector3 m_min;
    Vector3 m_max;
};

} // namespace Kavro::Runtime
