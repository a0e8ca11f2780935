// The clusters within a distance of a point through the cluster graph: a Dijkstra search
// whose key is the sum of the squared hop lengths. Placed in the Query's arena for one query.
#pragma once

#include "kavroClusterDistance.hpp"
#include "kavroDistanceHeap.hpp"

namespace Kavro::Runtime {

class RadiusFlood {
public:
    RadiusFlood(Query& query, const Vector3& point, f32 radius);
    RadiusFlood(const RadiusFlood&) = delete;
    RadiusFlood& operator=(const RadiusFlood&) = delete;

    bool isReady() const { return m_heap.isReady(); }
    u32 getStartCluster() const { return m_startCluster; }

    // Sets the bit of every cluster whose key is at most radius squared (bits already set
    // count as settled). Errors in the query: ERROR_OUTSIDE (the point is in no cluster,
    // nothing written), ERROR_CAPACITY (the heap or the arena ran out: the bits hold what
    // was settled so far).
    void run(u32* clusterBits);

private:
    Query& m_query;
    ClusterGraph m_graph;
    DistanceHeap m_heap;
    u32 m_startCluster;
    Vector3 m_point;
    f32 m_radiusSq;
    ClusterDistance m_distance;
};

} // namespace Kavro::Runtime
