// The entry points of the searches over the cluster graph: the shortest path between two
// points and the clusters near a point.
#include "kavroFloodFill.hpp"
#include "kavroPathQuery.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRadiusFlood.hpp"
#include "kavroRegion.hpp"

namespace Kavro::Runtime {

namespace {

// A region reset to the data's clusters that got no bits had too small a block for them.
bool regionLacksBits(const Region& region, u32 clusters) { return clusters > 0 && !region.hasClusterBits(); }

} // namespace

// A list without storage counts as none given, so the call can still fill the region alone.
i32 Query::queryShortestPath(u32, PathList* path, Region* pathRegion, const Vector3* from, const Vector3* to) {
    PathList* list = path != nullptr && path->testPresent() ? path : nullptr;
    if (pathRegion != nullptr) {
        // Runs before the other arguments are checked, so even a call that ends in ERROR_EMPTY has
        // reset the region instead of leaving an earlier result in it.
        pathRegion->reset(getTotalClusters());
    }
    if ((list == nullptr && pathRegion == nullptr) || from == nullptr || to == nullptr || getData() == nullptr) {
        return ERROR_EMPTY;
    }
    begin();
    if (pathRegion != nullptr && regionLacksBits(*pathRegion, getTotalClusters())) {
        setError(ERROR_CAPACITY);
        return end();
    }
    {
        // The inner scope destroys the search before end() closes the query.
        ArenaObject<PathQuery> search(*this, *this, *from, *to);
        if (!search || !search->isReady()) {
            setError(ERROR_CAPACITY);
        } else {
            search->run(list, pathRegion != nullptr ? pathRegion->getClusterBits() : nullptr);
        }
    }
    return end();
}

i32 Query::queryClustersNearPoint(u32 methods, Region* region, const Vector3* point, f32 radius) {
    if (region == nullptr) {
        return ERROR_EMPTY;
    }
    region->reset(getTotalClusters());
    if (point == nullptr || getData() == nullptr) {
        return ERROR_EMPTY;
    }
    begin();
    if (regionLacksBits(*region, getTotalClusters())) {
        setError(ERROR_CAPACITY);
        return end();
    }
    // RadiusFlood squares the radius, so a negative one has to be stopped here: -3 would otherwise
    // search as far as 3, with a limit of 9.
    if (radius < 0.0f) {
        radius = 0.0f;
    }
    // METHOD_PVS selects the flood over summed squared hops; without it FloodFill answers, and the
    // other method bits are not looked at.
    if (methods & METHOD_PVS) {
        {
            ArenaObject<RadiusFlood> flood(*this, *this, *point, radius);
            if (!flood || !flood->isReady()) {
                setError(ERROR_CAPACITY);
            } else {
                flood->run(region->getClusterBits());
            }
        }
        // The sphere joins the region whether or not the flood succeeded, and only on this branch.
        region->addShape(RegionShape::sphere(*point, radius));
    } else {
        ArenaObject<FloodFill> fill(*this, *this, *point, radius);
        if (!fill || !fill->isReady()) {
            setError(ERROR_CAPACITY);
        } else {
            fill->run(region->getClusterBits());
        }
    }
    return end();
}

} // namespace Kavro::Runtime
