// The clusters a sphere reaches from its centre through the cluster graph: every cluster
// reachable over portals that touch the sphere. No distances. Placed in the Query's arena.
#pragma once

#include "kavroClusterGraph.hpp"

namespace Kavro::Runtime {

class FloodFill {
public:
    // Takes a stack of one entry per cluster from the arena; isReady tells whether it could.
    FloodFill(Query& query, const Vector3& point, f32 radius);
    ~FloodFill();
    FloodFill(const FloodFill&) = delete;
    FloodFill& operator=(const FloodFill&) = delete;

    bool isReady() const { return m_stack != nullptr; }

    // Sets the bit of every reached cluster (bits already set are not entered again).
    // Errors in the query: ERROR_OUTSIDE (the point is in no cluster, nothing written),
    // ERROR_CAPACITY (no stack).
    void run(u32* clusterBits);

private:
    Query& m_query;
    ClusterGraph m_graph;
    Vector3 m_point;
    f32 m_radius;
    u32* m_stack = nullptr;
};

} // namespace Kavro::Runtime
