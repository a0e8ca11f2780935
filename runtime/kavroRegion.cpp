/*
 * Builds a volume by merging shapes one at a time and keeps an optional bit per cluster beside
 * them. The bits lie in the block behind the object or, after a copy, in another region's.
 * Capacity is fixed at construction, and reset checks it before it hands out bits.
 */
#include "kavroRegion.hpp"

#include <cstring>

namespace Kavro::Runtime {

Region::Region(u32 clusterCapacity) : m_blockCapacity(clusterCapacity) { reset(clusterCapacity); }

Region::Region(const RegionShape& shape) : m_shapeCount(1) { m_shapes[0] = shape; }

void Region::reset(u32 clusterCount) {
    m_shapeCount = 0;
    // Without room the pointer goes null, not to a shorter array. The bit methods test it, so
    // setting then does nothing and testing gives false.
    if (clusterCount == 0 || clusterCount > m_blockCapacity) {
        m_clusterBits = nullptr;
        m_clusterBitCount = 0;
        return;
    }
    m_clusterBits = blockBits();
    m_clusterBitCount = clusterCount;
    std::memset(m_clusterBits, 0, 4u * wordsForBits(clusterCount));
}

void Region::clear() {
    m_shapeCount = 0;
    m_clusterBits = nullptr;
    m_clusterBitCount = 0;
}

void Region::copyFrom(const Region& other) {
    m_shapeCount = other.m_shapeCount;
    for (i32 i = 0; i < other.m_shapeCount; ++i)
        m_shapes[i] = other.m_shapes[i];
    // Only the pointer is taken: a cluster set through either region shows in both, and the memory
    // must outlive this use. The capacity is not copied, so a later reset returns to this region's
    // own block.
    m_clusterBits = other.m_clusterBits;
    m_clusterBitCount = other.m_clusterBitCount;
}

bool Region::addShape(const RegionShape& shape) {
    if (m_shapeCount >= kMaxShapes)
        return false;
    for (i32 i = 0; i < m_shapeCount; ++i) {
        switch (shapeRelation(m_shapes[i], shape)) {
        case SHAPES_DISJOINT:
            return false;
        case SHAPE_A_IN_B:
            return true;
        case SHAPE_B_IN_A:
            m_shapes[i] = shape;
            return true;
        case SHAPES_PARTIAL:
            break;
        }
    }
    m_shapes[m_shapeCount++] = shape;
    return true;
}

bool Region::addPlanes(const Vector4 planes[6]) {
    for (u32 i = 0; i < 6; ++i) {
        if (!addShape(RegionShape::plane(planes[i])))
            return false;
    }
    return true;
}

void Region::getBounds(Vector3& outMin, Vector3& outMax) const {
    constexpr f32 kLargest = 3.4028235e38f;
    outMin = Vector3(-kLargest, -kLargest, -kLargest);
    outMax = Vector3(kLargest, kLargest, kLargest);
    // Plane shapes are skipped, so the box can be larger than the region. A box over x 0 to 10 and
    // a sphere at x 8 with radius 4 (4 to 12) leave x 4 to 10.
    for (i32 i = 0; i < m_shapeCount; ++i) {
        const RegionShape& s = m_shapes[i];
        if (s.type == SHAPE_BOX) {
            outMin = maximum(outMin, s.getMin());
            outMax = minimum(outMax, s.getMax());
        } else if (s.type == SHAPE_SPHERE) {
            const f32 r = s.getRadius();
            outMin = maximum(outMin, s.getCentre() - Vector3(r, r, r));
            outMax = minimum(outMax, s.getCentre() + Vector3(r, r, r));
        }
    }
}

bool Region::testCluster(u32 cluster) const {
    return m_clusterBits != nullptr && cluster < m_clusterBitCount && testBit(m_clusterBits, cluster);
}

void Region::setCluster(u32 cluster) {
    if (m_clusterBits != nullptr && cluster < m_clusterBitCount)
        setBit(m_clusterBits, cluster);
}

void Region::setAllClusters() {
    if (m_clusterBits != nullptr)
        setBitRange(m_clusterBits, 0, m_clusterBitCount);
}

} // namespace Kavro::Runtime
