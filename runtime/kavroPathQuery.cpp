/*
 * Finds a chain of clusters between two points with Dijkstra's algorithm, then turns it into bits,
 * points and a length. search leaves for each reached cluster a link to its predecessor,
 * reverseChain flips the links along the chain in place, and writePath follows them forward. Costs
 * are sums of squared hops, while the reported length adds up the roots, so two hops of 3 (cost
 * 18) beat one hop of 5 (cost 25) although the path is longer.
 */
#include "kavroPathQuery.hpp"

#include "kavroBitRange.hpp"
#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {

namespace {
constexpr u32 kNone = TomeLayout::kNoEntry;
} // namespace

PathQuery::PathQuery(Query& query, const Vector3& from, const Vector3& to)
    : m_query(query), m_graph(query), m_heap(query, m_graph.getClusterCount()), m_fromPoint(from), m_toPoint(to),
      m_distance(m_graph, query.getDistanceCallback()) {
    const u32 clusters = m_graph.getClusterCount();
    m_previous = static_cast<u32*>(query.allocate(4 * clusters, false));
    m_pathBits = static_cast<u32*>(query.allocate(4 * wordsForBits(clusters), true));
    m_fromCluster = m_graph.findCluster(from);
    m_toCluster = m_graph.findCluster(to);
}

PathQuery::~PathQuery() {
    m_query.release(m_pathBits);
    m_query.release(m_previous);
}

// Null stands for a cluster passed through on the way, which is represented by its centre instead
// of an end point.
const Vector3* PathQuery::pointOf(u32 cluster) const {
    return cluster == m_fromCluster ? &m_fromPoint : cluster == m_toCluster ? &m_toPoint : nullptr;
}

bool PathQuery::search() {
    m_heap.setSettledBits(m_pathBits);
    m_heap.relax(m_fromCluster, 0.0f);
    // The links are allocated uncleared, so the start needs its end mark here; other clusters get
    // a link when relax first accepts them.
    m_previous[m_fromCluster] = kNone;
    for (;;) {
        if (m_heap.isEmpty()) {
            m_query.setError(ERROR_NO_PATH);
            return false;
        }
        f32 d = 0.0f;
        const u32 c = m_heap.popNearest(d);
        if (c == m_toCluster) {
            return true;
        }
        Vector3 origin;
        const bool hasOrigin = m_distance.resolve(c, c == m_fromCluster ? &m_fromPoint : nullptr, origin);
        const bool fits = m_graph.forEachCrossing(c, [&](const Portal&, u32 t) {
            // A settled cluster's cost is final, and skipping it also keeps its link from
            // changing.
            if (m_heap.isSettled(t)) {
                return true;
            }
            const f32 e =
                m_distance.distanceFrom(c, hasOrigin, origin, t, t == m_toCluster ? &m_toPoint : nullptr);
            if (m_heap.relax(t, d + e)) {
                m_previous[t] = c;
            }
            return !m_heap.isFull();
        });
        if (!fits) {
            m_query.setError(ERROR_CAPACITY);
            return false;
        }
    }
}

// For links C to B to A, with A the start, the result is A to B to C and a length of 3; the target
// then carries the end mark.
u32 PathQuery::reverseChain() {
    u32 forward = kNone, length = 0;
    // Every link points to a cluster settled earlier, so the walk ends at the start; the
    // bound only guards the loop.
    for (u32 c = m_toCluster; c != kNone && length <= m_graph.getClusterCount(); ++length) {
        const u32 back = m_previous[c];
        m_previous[c] = forward;
        forward = c;
        c = back;
    }
    return length;
}

void PathQuery::writePath(PathList& path, u32 chainLength) {
    bool fits = true;
    // A chain of one cluster would yield a single point, so both ends are written directly.
    if (m_fromCluster == m_toCluster) {
        fits = path.append(m_fromPoint) && path.append(m_toPoint);
        path.setLength(sqrtF32(m_distance.distance(m_fromCluster, &m_fromPoint, m_toCluster, &m_toPoint)));
    } else {
        f32 length = 0.0f;
        u32 c = m_fromCluster;
        for (u32 step = 0; step < chainLength && c != kNone; ++step) {
            Vector3 centre;
            const Vector3* point = pointOf(c);
            if (point == nullptr) {
                m_distance.getCentre(c, centre);
                point = &centre;
            }
            // After the first failed append no more points are tried, but the loop goes on so that
            // the length covers the whole chain.
            fits = fits && path.append(*point);
            const u32 next = m_previous[c];
            if (next != kNone) {
                length += sqrtF32(m_distance.distance(c, pointOf(c), next, pointOf(next)));
            }
            c = next;
        }
        path.setLength(length);
    }
    if (!fits) {
        m_query.setError(ERROR_CAPACITY);
    }
}

void PathQuery::run(PathList* path, u32* clusterBits) {
    if (!isReady()) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    if (m_fromCluster == kNone || m_toCluster == kNone) {
        m_query.setError(ERROR_OUTSIDE);
        return;
    }
    if (!search()) {
        return;
    }
    // Must come before reverseChain, after which the target no longer links back to the start.
    if (clusterBits != nullptr) {
        u32 steps = 0;
        for (u32 c = m_toCluster; c != kNone && steps <= m_graph.getClusterCount(); c = m_previous[c], ++steps) {
            setBit(clusterBits, c);
        }
    }
    const u32 chainLength = reverseChain();
    if (path != nullptr) {
        writePath(*path, chainLength);
    }
}

} // namespace Kavro::Runtime
