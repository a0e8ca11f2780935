/*
 * Builds the boundary surface of one cluster as triangles, two per rectangle. run walks the tile's
 * leaves; for each leaf in the cluster, processLeaf has an EdgeFinder report the neighbours, emits
 * the part shared with each neighbour outside the cluster, then emits whole any face that had no
 * neighbour. Every rectangle ends in emitFace, which advances the vertex count and output pointer,
 * so an object serves one run.
 */
#include "kavroClusterQuads.hpp"

namespace Kavro::Runtime {

namespace {
// Corner (u, v) indices into the face rectangle per vertex: a min face is wound one way,
// a max face the other, so that every normal points into the leaf.
constexpr u8 kMinFaceCorners[12] = {0, 1, 2, 1, 2, 3, 0, 1, 2, 3, 0, 3};
// Even entries index u and odd ones v in {min u, min v, max u, max v}. The first triangle runs
// (min, min), (max, max), (max, min), which faces down the axis.
constexpr u8 kMaxFaceCorners[12] = {0, 1, 2, 3, 2, 1, 0, 1, 0, 3, 2, 3};

// Face 5, for example, is the max side of axis 2.
u32 faceAxis(u32 face) { return face >> 1; }
bool isMaxFace(u32 face) { return (face & 1) != 0; }
} // namespace

ClusterQuads::ClusterQuads(Query& query, const TomeTile& tile, u32 localCluster, f32* vertexOut)
    : m_query(query), m_tile(tile), m_vertexOut(vertexOut) {
    tile.getClusterCells(localCluster, m_firstCell, m_endCell);
}

i32 ClusterQuads::run() {
    const Vector3 min = m_tile.getMin(), max = m_tile.getMax();
    if (!init(m_tile.getTree(), min.data(), max.data(), nullptr, nullptr, kUseDefaultDepth))
        return m_vertexCount;
    BSPNode node;
    while (next(node)) {
        if (node.code == kLeafCode)
            processLeaf(node);
    }
    return m_vertexCount;
}

bool ClusterQuads::containsLeaf(const BSPNode& leaf) const {
    if (leaf.code != kLeafCode)
        return false;
    i32 cells[2];
    const i32 n = m_tile.getLeafCells(leafIndexOf(m_tree, leaf.node), cells);
    for (i32 k = 0; k < n; ++k) {
        // One cell inside the half-open range is enough. A negative cell becomes a huge unsigned
        // number and fails the upper test.
        if (u32(cells[k]) >= m_firstCell && u32(cells[k]) < m_endCell)
            return true;
    }
    return false;
}

void ClusterQuads::processLeaf(const BSPNode& leaf) {
    if (!containsLeaf(leaf))
        return;
    EdgeFinder finder(*this, leaf);
    const Vector3 min = m_tile.getMin(), max = m_tile.getMax();
    finder.find(m_tree, leaf, min.data(), max.data());
    for (u32 face = 0; face < 6; ++face) {
        // A set bit means neighbours were reported and onNeighbor has already dealt with the face.
        if (finder.getFaceMask() & (1u << face))
            continue;
        const u32 a = faceAxis(face), u = (a + 1) % 3, v = (a + 2) % 3;
        const f32 rect[4] = {leaf.min[u], leaf.min[v], leaf.max[u], leaf.max[v]};
        emitFace(rect, isMaxFace(face) ? leaf.max[a] : leaf.min[a], face);
    }
}

void ClusterQuads::EdgeFinder::onNeighbor(const BSPNode& neighbor, i32 face) {
    // Set even for a neighbour inside the cluster; otherwise processLeaf would emit that interior
    // face in full.
    m_faceMask |= 1u << u32(face);
    if (!m_owner.containsLeaf(neighbor))
        m_owner.emitSharedFace(m_leaf, neighbor, u32(face));
}

void ClusterQuads::emitSharedFace(const BSPNode& p, const BSPNode& q, u32 face) {
    const u32 a = faceAxis(face), u = (a + 1) % 3, v = (a + 2) % 3;
    // Neighbours can differ in size, so only the overlap is emitted: the larger of the mins and
    // the smaller of the maxes. Spans 0..4 and 2..4 give 2..4.
    const f32 rect[4] = {p.min[u] > q.min[u] ? p.min[u] : q.min[u], p.min[v] > q.min[v] ? p.min[v] : q.min[v],
                         p.max[u] < q.max[u] ? p.max[u] : q.max[u], p.max[v] < q.max[v] ? p.max[v] : q.max[v]};
    emitFace(rect, isMaxFace(face) ? p.max[a] : p.min[a], face);
}

void ClusterQuads::emitFace(const f32 rect[4], f32 plane, u32 face) {
    // Counted before the null test, so a run without a buffer tells the caller how many vertices
    // to make room for.
    m_vertexCount += kVerticesPerFace;
    if (!m_vertexOut)
        return;
    const u32 a = faceAxis(face), u = (a + 1) % 3, v = (a + 2) % 3;
    const u8* corners = isMaxFace(face) ? kMaxFaceCorners : kMinFaceCorners;
    for (u32 k = 0; k < 6; ++k) {
        f32* vertex = m_vertexOut + 3 * k;
        // u and v follow the axis cyclically, so one table per side keeps the winding right on all
        // three axes.
        vertex[a] = plane;
        vertex[u] = rect[corners[2 * k]];
        vertex[v] = rect[corners[2 * k + 1]];
    }
    m_vertexOut += kFloatsPerFace;
}

} // namespace Kavro::Runtime
