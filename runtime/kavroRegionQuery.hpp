// Lists what lies inside a region: the objects of the cells its walk reaches whose bounds
// every shape reaches, or the clusters of those cells, each once. Lives in a query's arena
// for one query operation; queryRegion and regionTouchesData are the query-level forms.
#pragma once

#include "kavroRegionTraversal.hpp"

namespace Kavro::Runtime {

class RegionQuery {
public:
    RegionQuery(Query& query, const Region& region, const f32* referencePoint, bool drawLeaves);
    RegionQuery(const RegionQuery&) = delete;
    RegionQuery& operator=(const RegionQuery&) = delete;

    bool isReady() const { return m_traversal.isReady(); }
    // Appends the objects inside (those of objectMask only, when given). A full list or a
    // full arena leaves the query's error set.
    void collectObjects(IndexList& objects, const u32* objectMask);
    void collectClusters(IndexList& clusters);
    // Whether the walk reaches at least one leaf with an accepted cell.
    bool hasAnyLeaf();
    // Runs the walk to its end (its leaf drawings included); -1.
    i32 walkAll();

private:
    // Whether every shape reaches object o's bounds; true without bounds.
    bool objectInside(u32 object) const;

    Query& m_query;
    const Region& m_region;
    ArrayView m_objectBounds;
    RegionTraversal m_traversal;
};

// The objects (clusterMode false) or clusters inside the region, appended to list; nothing
// is collected without a list. Failures are left in the query's error code.
void queryRegion(Query& query, const Region& region, IndexList* list, bool clusterMode);
// Whether the region cut by the shape reaches any leaf of the data: false when the shape is
// refused, true for a region without cluster bits (and when the walk cannot run).
bool regionTouchesData(Query& query, const Region& region, const RegionShape& shape);

} // namespace Kavro::Runtime
