// The union of the PVS rows of the leaves of one global cluster: the objects and clusters
// that may be seen from somewhere in it. Placed in the Query's arena for one query.
#pragma once

#include "kavroBSPTraversal.hpp"
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

class PvsClusterQuery {
public:
    // Takes the object-done bit vector from the arena, zeroed; isReady tells whether it could.
    PvsClusterQuery(Query& query, i32 globalCluster);
    ~PvsClusterQuery();
    PvsClusterQuery(const PvsClusterQuery&) = delete;
    PvsClusterQuery& operator=(const PvsClusterQuery&) = delete;

    bool isReady() const { return m_objectDone != nullptr; }

    // Appends each object once and ORs the clusters into clusterBits; the result is left
    // in the query's error: ERROR_OUTSIDE (no such cluster), ERROR_TILE_MISSING,
    // ERROR_UNSUPPORTED (no group map), ERROR_PVS_DATA_END (a row could not be decoded: the
    // others are still merged), ERROR_CAPACITY (a list or the arena ran out).
    void execute(IndexList* objects, u32* clusterBits);

private:
    Query& m_query;
    BSPTraversal m_traversal;
    i32 m_cluster;
    ArrayView m_groupMap;
    u32* m_objectDone = nullptr;
};

} // namespace Kavro::Runtime
