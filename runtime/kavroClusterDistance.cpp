/*
 * Turns each end of a hop into a point, then measures between the two points. distance resolves
 * the start and hands over to distanceFrom, which resolves the other end; a search with a fixed
 * start can call distanceFrom directly. All results are squared, and a failed resolve becomes
 * infinity.
 */
#include "kavroClusterDistance.hpp"

#include "kavroDistanceCallback.hpp"

#include <limits>

namespace Kavro::Runtime {

bool ClusterDistance::getCentre(u32 cluster, Vector3& out) const {
    const ArrayView portals = m_graph.getPortals(cluster);
    const Vector3 min = m_graph.getMin(), max = m_graph.getMax();
    Vector3 sum;
    u32 n = 0;
    for (u32 i = 0; i < portals.count; ++i) {
        const Portal portal = ClusterGraph::getPortal(portals, i);
        if (!portal.isGate()) {
            sum += portal.getCenter(min, max);
            ++n;
        }
    }
    // Also avoids dividing by zero when the cluster has only gates or no portals.
    if (n == 0) {
        const f32 nan = std::numeric_limits<f32>::quiet_NaN();
        out = Vector3(nan, nan, nan);
        return false;
    }
    out = sum * (1.0f / static_cast<f32>(n));
    return true;
}

bool ClusterDistance::resolve(u32 cluster, const Vector3* point, Vector3& out) const {
    if (point != nullptr) {
        out = *point;
        return true;
    }
    return getCentre(cluster, out);
}

f32 ClusterDistance::distance(u32 a, const Vector3* pa, u32 b, const Vector3* pb) const {
    Vector3 p;
    const bool resolved = resolve(a, pa, p);
    return distanceFrom(a, resolved, p, b, pb);
}

f32 ClusterDistance::distanceFrom(u32 a, bool resolvedA, const Vector3& pa, u32 b, const Vector3* pb) const {
    Vector3 q;
    // The start is checked first, so an unresolved pa is never read.
    if (!resolvedA || !resolve(b, pb, q)) {
        return std::numeric_limits<f32>::infinity();
    }
    if (m_callback != nullptr) {
        // The callback returns a plain length, squared to match the straight-line case: 3 becomes
        // 9.
        const f32 length = m_callback->distance(a, pa.data(), b, q.data());
        return length * length;
    }
    return (pa - q).lengthSquared();
}

} // namespace Kavro::Runtime
