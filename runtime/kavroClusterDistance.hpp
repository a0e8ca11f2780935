// Squared lengths of hops between clusters for the distance searches: from a given point,
// or else from the cluster's centre (the mean of its portal centres), measured straight or
// by the caller's DistanceCallback.
#pragma once

#include "kavroClusterGraph.hpp"

namespace Kavro::Runtime {

class ClusterDistance {
public:
    explicit ClusterDistance(const ClusterGraph& graph, DistanceCallback* callback)
        : m_graph(graph), m_callback(callback) {}

    // The mean of the centres of the cluster's portals that are not gates; false (out is
    // not a number) when it has none, as gates carry no rectangle.
    bool getCentre(u32 cluster, Vector3& out) const;
    // The given point, else the cluster's centre; false when that is needed and missing.
    bool resolve(u32 cluster, const Vector3* point, Vector3& out) const;
    // The squared distance from pa in cluster a to pb in cluster b, a missing point being
    // its cluster's centre. +infinity when a missing point has no centre.
    f32 distance(u32 a, const Vector3* pa, u32 b, const Vector3* pb) const;
    // The same from a resolved start (so that a search resolves it once for all its hops).
    f32 distanceFrom(u32 a, bool resolvedA, const Vector3& pa, u32 b, const Vector3* pb) const;

private:
    const ClusterGraph& m_graph;
    DistanceCallback* m_callback;
};

} // namespace Kavro::Runtime
