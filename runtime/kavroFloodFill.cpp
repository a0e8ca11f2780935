/*
 * Floods the cluster graph depth first from the cluster that holds the centre, crossing just the
 * portals that touch the sphere. The caller's result bits double as the visited marks, so a bit
 * set beforehand keeps the flood from entering that cluster. Each portal is tested against the
 * whole sphere around the original point, whatever route led to it.
 */
#include "kavroFloodFill.hpp"

#include "kavroBitRange.hpp"
#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {

FloodFill::FloodFill(Query& query, const Vector3& point, f32 radius)
    : m_query(query), m_graph(query), m_point(point), m_radius(radius) {
    m_stack = static_cast<u32*>(query.allocate(4 * m_graph.getClusterCount(), false));
}

FloodFill::~FloodFill() { m_query.release(m_stack); }

void FloodFill::run(u32* clusterBits) {
    if (!isReady()) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    const u32 start = m_graph.findCluster(m_point);
    if (start == TomeLayout::kNoEntry || clusterBits == nullptr) {
        m_query.setError(ERROR_OUTSIDE);
        return;
    }
    const u32 capacity = m_graph.getClusterCount();
    u32 depth = 0;
    setBit(clusterBits, start);
    m_stack[depth++] = start;
    while (depth > 0) {
        const u32 c = m_stack[--depth];
        m_graph.forEachCrossing(c, [&](const Portal& portal, u32 t) {
            if (!testBit(clusterBits, t) && m_graph.portalTouchesSphere(portal, m_point, m_radius)) {
                // Marked when pushed, not when popped; otherwise a cluster seen through two
                // portals could be stacked twice.
                setBit(clusterBits, t);
                // Each cluster enters once, so the stack never holds more than there are clusters.
                if (depth < capacity) {
                    m_stack[depth++] = t;
                }
            }
            return true;
        });
    }
}

} // namespace Kavro::Runtime
