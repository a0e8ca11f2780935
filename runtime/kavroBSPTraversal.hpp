// Explicit-stack walker over an implicit KD-tree, the base of every tree walk of the
// runtime: subclasses choose the children to enter through visit. Never allocates; lives
// on the call stack or in a query's arena.
#pragma once

#include "kavroImplicitTree.hpp"

namespace Kavro::Runtime {

// One stack entry: a node with its box, depth (root 0) and 2-bit code.
// Left uninitialised by default (walker stacks are large); BSPNode{} is all zero.
struct BSPNode {
    f32 min[3];
    u32 node;
    f32 max[3];
    u8 depth;
    u8 code;
};

inline constexpr u32 kVisitLower = 1;
inline constexpr u32 kVisitUpper = 2;
inline constexpr u32 kVisitBoth = 3;

class BSPTraversal {
public:
    static constexpr u32 kDefaultMaxDepth = 40;
    // A walk holds at most one pending entry per level plus the two children of the node
    // at the depth limit: maximum depth + 1 entries.
    static constexpr u32 kStackSize = kDefaultMaxDepth + 1;
    static constexpr u32 kUseDefaultDepth = 0xFFFFFFFFu;

    BSPTraversal();
    virtual ~BSPTraversal() = default;
    BSPTraversal(const BSPTraversal&) = delete;
    BSPTraversal& operator=(const BSPTraversal&) = delete;

    // Starts a walk at start (or the root over [min, max]); false when the tree has no
    // nodes, or no codes and no start. Depths above the default are held to it.
    bool init(const TreeView& tree, const f32 min[3], const f32 max[3], const BSPNode* start,
              const f32* referencePoint, u32 maxDepth);
    // The next node the walk stops at (a leaf, or a node at the depth limit).
    bool next(BSPNode& out);
    u32 getStackDepth() const { return m_stackDepth; }

protected:
    // For walkers that never push: the stack entries are left as they are.
    struct KeepStack {};
    explicit BSPTraversal(KeepStack) {}

    // Which children of node to enter (bit 0 lower, bit 1 upper); split is the plane.
    virtual u32 visit(const BSPNode& node, const f32& split);

    TreeView m_tree;
    u32 m_stackDepth = 0;
    BSPNode m_stack[kStackSize];
    u32 m_maxDepth = kDefaultMaxDepth;

private:
    BSPNode makeChild(const BSPNode& parent, u32 index, f32 split, bool upper) const;

    const f32* m_referencePoint = nullptr;
};

// Walks straight down to the leaf that holds a point.
class NodeLocator : public BSPTraversal {
public:
    NodeLocator() : BSPTraversal(KeepStack{}) {}
    // False unless the point lies in [min, max] (faces included); a point on a split
    // plane goes to the upper child.
    bool locate(const TreeView& tree, const f32 min[3], const f32 max[3], const f32 point[3], BSPNode& out);

protected:
    u32 visit(const BSPNode& node, const f32& split) override;

private:
    f32 m_point[3] = {0, 0, 0};
};

// Finds, for each face of a leaf, the deepest ancestor whose split plane bounds it there.
class CommonAncestorFinder : public BSPTraversal {
public:
    explicit CommonAncestorFinder(const BSPNode& leaf);
    BSPNode faceAncestor[6];

protected:
    u32 visit(const BSPNode& node, const f32& split) override;

private:
    f32 m_centre[3];
};

// Collects the leaves that share face `face` of a leaf box (edge contact excluded).
class NeighborCollector : public BSPTraversal {
public:
    NeighborCollector(const BSPNode& leaf, u32 face);

protected:
    u32 visit(const BSPNode& node, const f32& split) override;

private:
    f32 m_leafMin[3], m_leafMax[3];
    u32 m_face;
    bool m_first = true;
};

// Face f = 2 x axis + side (side 1 at max[axis]). find reports each neighbour of a leaf.
class BSPNeighborFinder {
public:
    virtual ~BSPNeighborFinder() = default;
    virtual void onNeighbor(const BSPNode& node, i32 face) = 0;
    // Number of neighbours reported.
    i32 find(const TreeView& tree, const BSPNode& leaf, const f32 rootMin[3], const f32 rootMax[3]);
};

} // namespace Kavro::Runtime
