// The cheapest chain of clusters between two points: a Dijkstra search over the cluster
// graph minimising the sum of squared hop lengths. Writes the chain's clusters as bits and
// its points (from, the centres between, to) to a PathList. Placed in the Query's arena.
#pragma once

#include "kavroClusterDistance.hpp"
#include "kavroDistanceHeap.hpp"
#include "kavroIndexList.hpp"

namespace Kavro::Runtime {

class PathQuery {
public:
    // Takes the chain links and the settled bits from the arena; isReady tells whether it could.
    PathQuery(Query& query, const Vector3& from, const Vector3& to);
    ~PathQuery();
    PathQuery(const PathQuery&) = delete;
    PathQuery& operator=(const PathQuery&) = delete;

    bool isReady() const { return m_heap.isReady() && m_previous != nullptr && m_pathBits != nullptr; }

    // Writes the chain to path and clusterBits (either may be null) once the target is
    // reached. Errors in the query, with the outputs untouched: ERROR_OUTSIDE (a point in no
    // cluster), ERROR_NO_PATH, ERROR_CAPACITY (the heap or arena ran out). ERROR_CAPACITY
    // also when path had no room for every point: it holds the first ones and the length.
    void run(PathList* path, u32* clusterBits);

private:
    const Vector3* pointOf(u32 cluster) const;
    bool search();
    // Turns the links from the target back to the start into links forward; gives the
    // number of clusters on the chain.
    u32 reverseChain();
    void writePath(PathList& path, u32 chainLength);

    Query& m_query;
    ClusterGraph m_graph;
    DistanceHeap m_heap;
    u32* m_previous = nullptr;
    Vector3 m_fromPoint;
    Vector3 m_toPoint;
    u32 m_fromCluster;
    u32 m_toCluster;
    ClusterDistance m_distance;
    u32* m_pathBits = nullptr;
};

} // namespace Kavro::Runtime
