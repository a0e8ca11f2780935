// The outer surface of one cluster of a tile as triangles: every face of the cluster's
// leaves except where it touches another leaf of the same cluster, six vertices of three
// floats per face. Counts without writing when the output is null. Lives on the stack of
// Query::getClusterQuads for one run.
#pragma once

#include "kavroBSPTraversal.hpp"
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

class ClusterQuads : public BSPTraversal {
public:
    static constexpr i32 kVerticesPerFace = 6;
    static constexpr u32 kFloatsPerFace = 18;

    ClusterQuads(Query& query, const TomeTile& tile, u32 localCluster, f32* vertexOut);
    // Walks every leaf of the tile; returns the vertex count.
    i32 run();
    i32 getVertexCount() const { return m_vertexCount; }

private:
    // Reports the neighbours of one leaf and which of its faces met one.
    class EdgeFinder : public BSPNeighborFinder {
    public:
        EdgeFinder(ClusterQuads& owner, const BSPNode& leaf) : m_leaf(leaf), m_owner(owner) {}
        void onNeighbor(const BSPNode& neighbor, i32 face) override;
        u32 getFaceMask() const { return m_faceMask; }

    private:
        BSPNode m_leaf;
        ClusterQuads& m_owner;
        u32 m_faceMask = 0;
    };

    bool containsLeaf(const BSPNode& leaf) const;
    void processLeaf(const BSPNode& leaf);
    void emitSharedFace(const BSPNode& leaf, const BSPNode& neighbor, u32 face);
    // rect is (uLo, vLo, uHi, vHi) on the face's two other axes.
    void emitFace(const f32 rect[4], f32 plane, u32 face);

    [[maybe_unused]] Query& m_query;  // holds the tile for the run
    const TomeTile& m_tile;
    u32 m_firstCell = 0;
    u32 m_endCell = 0;
    f32* m_vertexOut;
    i32 m_vertexCount = 0;
};

} // namespace Kavro::Runtime
