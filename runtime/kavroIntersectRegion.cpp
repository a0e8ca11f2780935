/*
 * Decides at each inner tree node which children can hold part of the region, treating the region
 * as the intersection of its shapes. Each shape can only remove children from the mask, and an
 * empty mask ends the descent. The shapes still worth testing are kept per depth and inherited
 * from the slot one level up, so a parent must be visited before its children and its slot must
 * survive until both are done.
 */
#include "kavroIntersectRegion.hpp"

#include <cmath>

namespace Kavro::Runtime {

namespace {

// Largest n . p + d over the node's cross-section at the split plane.
f32 planeMaxAtSplit(const BSPNode& node, u32 axis, f32 split, const Vector4& plane) {
    f32 sum = plane.w + plane[axis] * split;
    for (u32 k = 0; k < 3; ++k) {
        if (k != axis) {
            // Each remaining axis contributes its larger end independently, which together picks
            // the best corner of the cross-section.
            const f32 atMin = plane[k] * node.min[k], atMax = plane[k] * node.max[k];
            sum += atMax > atMin ? atMax : atMin;
        }
    }
    return sum;
}

} // namespace

u32 IntersectRegion::visit(const BSPNode& node, const f32& split) {
    const u32 depth = node.depth < kDefaultMaxDepth ? node.depth : kDefaultMaxDepth - 1;
    u32& active = m_activeShapes[depth];
    // Depth 0 starts again from all shapes, so nothing carries over from an earlier walk.
    active = depth == 0 ? getAllShapes() : m_activeShapes[depth - 1];
    const u32 a = node.code;
    const Vector3 min(node.min), max(node.max);
    u32 mask = kVisitBoth;
    for (i32 i = 0; i < m_region->getShapeCount() && mask != 0; ++i) {
        if (!((active >> i) & 1u))
            continue;
        const RegionShape& shape = m_region->getShape(i);
        switch (shape.type) {
        case SHAPE_BOX:
            if (split <= shape.getMin()[a])
                mask &= ~kVisitLower;
            else if (split >= shape.getMax()[a])
                mask &= ~kVisitUpper;
            break;
        // A sphere can straddle the split plane and still miss the node's box sideways; then
        // neither child is entered.
        case SHAPE_SPHERE: {
            const f32 c = shape.getCentre()[a], r = shape.getRadius();
            if (split <= c - r)
                mask &= ~kVisitLower;
            else if (split >= c + r)
                mask &= ~kVisitUpper;
            else if (!sphereTouchesBox(min, max, shape.getCentre(), r))
                mask = 0;
            break;
        }
        case SHAPE_POINT: {
            const f32 p = shape.getMin()[a];
            if (split < p)
                mask &= ~kVisitLower;
            else if (split > p)
                mask &= ~kVisitUpper;
            break;
        }
        // If the cross-section at the split lies outside, only the child towards the normal can
        // reach inside. With x - 5 > 0, a node from x = 0 to 8 and split 4, the value there is -1,
        // so the lower child is dropped.
        case SHAPE_PLANE: {
            const Vector4 plane = shape.getPlane();
            if (planeMaxOverBox(min, max, plane) <= 0.0f)
                mask = 0;
            else if (planeMinOverBox(min, max, plane) >= 0.0f)
                active &= ~(1u << i);
            else if (planeMaxAtSplit(node, a, split, plane) <= 0.0f)
                mask &= std::signbit(plane[a]) ? ~kVisitUpper : ~kVisitLower;
            break;
        }
        default:
            return 0;
        }
    }
    return mask;
}

} // namespace Kavro::Runtime
