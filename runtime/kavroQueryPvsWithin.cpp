// The point query with a radius: a radius flood over the cluster graph marks the clusters
// near the point in a temporary region that also holds the sphere, and the PVS rows of the
// leaves inside that region are merged.
#include "kavroPvsRegionQuery.hpp"
#include "kavroRadiusFlood.hpp"
#include "kavroRegion.hpp"

namespace Kavro::Runtime {

void Query::queryPvsWithin(IndexList* objects, const Vector3& point, f32 radius) {
    // Sized from the data's cluster count, so that every cluster has its bit.
    const u32 clusters = getTotalClusters();
    void* block = allocate(Region::bytesFor(clusters), false);
    if (block == nullptr) {
        setError(ERROR_CAPACITY);
        return;
    }
    Region* near = new (block) Region(clusters);
    {
        ArenaObject<RadiusFlood> flood(*this, *this, point, radius);
        if (!flood || !flood->isReady()) {
            setError(ERROR_CAPACITY);
        } else {
            flood->run(near->getClusterBits());
        }
    }
    near->addShape(RegionShape::sphere(point, radius));
    if (!hasError()) {
        ArenaObject<PvsRegionQuery> pvs(*this, *this, *near);
        if (!pvs || !pvs->isReady()) {
            setError(ERROR_CAPACITY);
        } else {
            pvs->execute(objects, m_region != nullptr ? m_region->getClusterBits() : nullptr);
        }
    }
    near->~Region();
    release(block);
}

} // namespace Kavro::Runtime
