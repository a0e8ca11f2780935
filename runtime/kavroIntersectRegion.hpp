// Tree walk that enters only the children a region can reach: each shape prunes at the
// split planes, and a plane that holds a whole subtree stops being tested below it. The
// region traversals run one over the tiles and one over each tile's leaves.
#pragma once

#include "kavroBSPTraversal.hpp"
#include "kavroRegion.hpp"

namespace Kavro::Runtime {

class IntersectRegion : public BSPTraversal {
public:
    explicit IntersectRegion(const Region& region) : m_region(&region) {}

    // Shapes still to be tested below the nodes of this depth (bit i = shape i).
    u32 getActiveShapes(u32 depth) const { return m_activeShapes[depth < kDefaultMaxDepth ? depth : kDefaultMaxDepth - 1]; }
    // Every shape of the region.
    u32 getAllShapes() const { return (1u << m_region->getShapeCount()) - 1u; }

protected:
    u32 visit(const BSPNode& node, const f32& split) override;

private:
    const Region* m_region;
    u32 m_activeShapes[kDefaultMaxDepth] = {};
};

} // namespace Kavro::Runtime
