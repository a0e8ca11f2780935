// The union of the PVS rows of every leaf inside a region: the objects and clusters that
// may be seen from somewhere in it. Placed in the Query's arena for one query.
#pragma once

#include "kavroRegionTraversal.hpp"

namespace Kavro::Runtime {

class PvsRegionQuery {
public:
    // Takes the object-done bit vector from the arena, zeroed, then the traversal's cell
    // mask; isReady tells whether both could be had.
    PvsRegionQuery(Query& query, const Region& region);
    ~PvsRegionQuery();
    PvsRegionQuery(const PvsRegionQuery&) = delete;
    PvsRegionQuery& operator=(const PvsRegionQuery&) = delete;

    bool isReady() const { return m_objectDone != nullptr && m_traversal.isReady(); }

    // Appends each object once and ORs the clusters into clusterBits. Tiles without a group
    // map and leaves without a group are passed over; the query's error says
    // ERROR_PVS_DATA_END (a row could not be decoded: the others are still merged) or
    // ERROR_CAPACITY (the list or the arena ran out).
    void execute(IndexList* objects, u32* clusterBits);

private:
    Query& m_query;
    u32* m_objectDone;
    RegionTraversal m_traversal;
    ArrayView m_groupMap;
};

} // namespace Kavro::Runtime
