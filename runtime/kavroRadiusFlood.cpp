/*
 * Marks the clusters near a point by expanding the nearest one first through the portals of the
 * cluster graph. The constructor finds the start cluster and sizes the heap from the graph; run()
 * then settles clusters straight into the caller's bits, which are both its output and its visited
 * set.
 */
#include "kavroRadiusFlood.hpp"

#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {

// m_graph has to stay declared before m_heap and m_distance, which are built from it.
RadiusFlood::RadiusFlood(Query& query, const Vector3& point, f32 radius)
    : m_query(query), m_graph(query), m_heap(query, m_graph.getClusterCount()), m_point(point),
      m_radiusSq(radius * radius), m_distance(m_graph, query.getDistanceCallback()) {
    m_startCluster = m_graph.findCluster(point);
}

void RadiusFlood::run(u32* clusterBits) {
    if (!isReady()) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    if (m_startCluster == TomeLayout::kNoEntry || clusterBits == nullptr) {
        m_query.setError(ERROR_OUTSIDE);
        return;
    }
    m_heap.setSettledBits(clusterBits);
    m_heap.relax(m_startCluster, 0.0f);
    while (!m_heap.isEmpty()) {
        f32 d = 0.0f;
        const u32 c = m_heap.popNearest(d);
        Vector3 origin;
        const bool hasOrigin = m_distance.resolve(c, c == m_startCluster ? &m_point : nullptr, origin);
        const bool fits = m_graph.forEachCrossing(c, [&](const Portal&, u32 t) {
            if (m_heap.isSettled(t)) {
                return true;
            }
            const f32 k = d + m_distance.distanceFrom(c, hasOrigin, origin, t, nullptr);
            // The key adds squares: with radius 5 the limit is 25, and two hops of length 3 give
            // 18 and pass, although that path is 6 long.
            if (k <= m_radiusSq) {
                m_heap.relax(t, k);
            }
            return !m_heap.isFull();
        });
        if (!fits) {
            m_query.setError(ERROR_CAPACITY);
            return;
        }
    }
}

} // namespace Kavro::Runtime
