// The walk loop and its subclasses.
#include "kavroBSPTraversal.hpp"

#include <cstring>

namespace Kavro::Runtime {

// All entries cleared: every byte set, so each node index reads -1.
BSPTraversal::BSPTraversal() { std::memset(static_cast<void*>(m_stack), 0xFF, sizeof(m_stack)); }

// Seeds the stack with one entry, either the given start node or node 0 with the box min to max;
// with a start, min and max go unread. The depth is zeroed before the early returns, so after a
// failure next() yields nothing. The reference point is kept as a pointer and must outlive the
// walk.
bool BSPTraversal::init(const TreeView& tree, const f32 min[3], const f32 max[3], const BSPNode* start,
                        const f32* referencePoint, u32 maxDepth) {
    m_tree = tree;
    m_stackDepth = 0;
    m_referencePoint = referencePoint;
    m_maxDepth = maxDepth > kDefaultMaxDepth ? kDefaultMaxDepth : maxDepth;
    if (tree.nodeCount == 0)
        return false;
    if (start) {
        m_stack[0] = *start;
    } else {
        if (!tree.codes)
            return false;
        BSPNode root{};
        for (u32 k = 0; k < 3; ++k) {
            root.min[k] = min[k];
            root.max[k] = max[k];
        }
        root.node = 0;
        root.depth = 0;
        root.code = u8(nodeCode(tree, 0));
        m_stack[0] = root;
    }
    m_stackDepth = 1;
    return true;
}

// Without an override nothing is pruned, so next() reports the end of every branch.
u32 BSPTraversal::visit(const BSPNode&, const f32&) { return kVisitBoth; }

// The child inherits the parent's box and only one bound moves to the split: 0 to 8 split at 4
// gives 0 to 4 or 4 to 8.
BSPNode BSPTraversal::makeChild(const BSPNode& parent, u32 index, f32 split, bool upper) const {
    BSPNode child = parent;
    u32 axis = parent.code;
    if (upper)
        child.min[axis] = split;
    else
        child.max[axis] = split;
    child.node = index;
    child.depth = u8(parent.depth + 1);
    child.code = u8(nodeCode(m_tree, index));
    return child;
}

bool BSPTraversal::next(BSPNode& out) {
    while (m_stackDepth > 0) {
        BSPNode e = m_stack[--m_stackDepth];
        // A leaf, the depth limit, or no room for two children: the walk stops here.
        if (e.code == kLeafCode || e.depth >= m_maxDepth || m_stackDepth + 2 > kStackSize) {
            out = e;
            return true;
        }
        u32 axis = e.code;
        f32 split = (e.min[axis] + e.max[axis]) * 0.5f;
        u32 mask = visit(e, split);
        // An empty mask drops the whole subtree without reporting it.
        if (mask == 0)
            continue;
        // Children sit in pairs: r = 3 gives node 5 as the lower child and node 6 as the upper.
        u32 r = rank(m_tree, e.node);
        bool lowerFirst = true;
        // The half holding the reference point comes first, giving a near-to-far order; a point
        // exactly on the split takes the lower half first.
        if (m_referencePoint && mask == kVisitBoth)
            lowerFirst = !(m_referencePoint[axis] > split);
        // The child to visit first is pushed last.
        bool order[2] = {lowerFirst, !lowerFirst};  // true = push upper
        for (bool upper : order) {
            if (mask & (upper ? kVisitUpper : kVisitLower))
                m_stack[m_stackDepth++] = makeChild(e, upper ? 2 * r : 2 * r - 1, split, upper);
        }
    }
    return false;
}

bool NodeLocator::locate(const TreeView& tree, const f32 min[3], const f32 max[3], const f32 point[3],
                         BSPNode& out) {
    for (u32 k = 0; k < 3; ++k) {
        // Written as a negation so that a NaN coordinate is rejected too.
        if (!(min[k] <= point[k] && point[k] <= max[k]))
            return false;
        m_point[k] = point[k];
    }
    if (!init(tree, min, max, nullptr, nullptr, kUseDefaultDepth))
        return false;
    // The walk next() would take with this visit, which always enters one child: straight
    // down, without the stack.
    BSPNode e = m_stack[0];
    // Empties the stack, so a later next() does not walk from the root again.
    m_stackDepth = 0;
    while (e.code != kLeafCode && e.depth < m_maxDepth) {
        u32 axis = e.code;
        f32 split = (e.min[axis] + e.max[axis]) * 0.5f;
        u32 r = rank(m_tree, e.node);
        // A point on the split goes to the upper child, and visit() must keep the same tie rule.
        bool upper = !(m_point[axis] < split);
        if (upper)
            e.min[axis] = split;
        else
            e.max[axis] = split;
        e.node = upper ? 2 * r : 2 * r - 1;
        e.depth = u8(e.depth + 1);
        e.code = u8(nodeCode(m_tree, e.node));
    }
    out = e;
    return true;
}

u32 NodeLocator::visit(const BSPNode& node, const f32& split) {
    return m_point[node.code] < split ? kVisitLower : kVisitUpper;
}

CommonAncestorFinder::CommonAncestorFinder(const BSPNode& leaf) {
    for (BSPNode& a : faceAncestor) {
        a = BSPNode{};
        a.node = ~0u;
    }
    for (u32 k = 0; k < 3; ++k)
        m_centre[k] = (leaf.min[k] + leaf.max[k]) * 0.5f;
}

// Deeper splits overwrite shallower ones, so each slot ends with the deepest ancestor whose split
// plane carries that face. In a root spanning 0 to 8, a leaf from 2 to 4 gets the split at 4 for
// its upper face and the split at 2 for its lower one.
u32 CommonAncestorFinder::visit(const BSPNode& node, const f32& split) {
    u32 a = node.code;
    if (m_centre[a] < split) {
        faceAncestor[2 * a + 1] = node;
        return kVisitLower;
    }
    faceAncestor[2 * a] = node;
    return kVisitUpper;
}

NeighborCollector::NeighborCollector(const BSPNode& leaf, u32 face) : m_face(face) {
    for (u32 k = 0; k < 3; ++k) {
        m_leafMin[k] = leaf.min[k];
        m_leafMax[k] = leaf.max[k];
    }
}

u32 NeighborCollector::visit(const BSPNode& node, const f32& split) {
    u32 a = node.code;
    u32 b = (m_face >> 1) & 3;
    bool side = (m_face & 1) != 0;
    // Across the other axes only strict overlap counts, so boxes that merely share an edge are
    // left out.
    if (a != b)
        return (m_leafMin[a] < split ? kVisitLower : 0) | (m_leafMax[a] > split ? kVisitUpper : 0);
    // The start node splits on the face's axis, so the first such visit is the crossing itself.
    // Clearing the flag makes a collector good for one walk only.
    bool first = m_first;
    m_first = false;
    // The ancestor: the child beyond the face; deeper: the child next to the face.
    if (first)
        return side ? kVisitUpper : kVisitLower;
    return side ? kVisitLower : kVisitUpper;
}

i32 BSPNeighborFinder::find(const TreeView& tree, const BSPNode& leaf, const f32 rootMin[3], const f32 rootMax[3]) {
    CommonAncestorFinder ancestors(leaf);
    BSPNode found{};
    // One next() call is enough, since this visit enters a single child each time; the walk is run
    // for the ancestors it records, and the node found is not used.
    if (!ancestors.init(tree, rootMin, rootMax, nullptr, nullptr, BSPTraversal::kUseDefaultDepth) ||
        !ancestors.next(found))
        return 0;
    i32 count = 0;
    for (u32 face = 0; face < 6; ++face) {
        const BSPNode& ancestor = ancestors.faceAncestor[face];
        // No split bounds this face, so it lies on the root box and has no neighbours.
        if (ancestor.node == ~0u)
            continue;
        NeighborCollector collector(leaf, face);
        if (!collector.init(tree, rootMin, rootMax, &ancestor, nullptr, BSPTraversal::kUseDefaultDepth))
            continue;
        BSPNode neighbor{};
        while (collector.next(neighbor)) {
            ++count;
            onNeighbor(neighbor, i32(face));
        }
    }
    return count;
}

} // namespace Kavro::Runtime
