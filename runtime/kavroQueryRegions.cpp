// The region entry points of the query: objects or clusters inside a box, a sphere, at a
// point, in a camera's frustum or in the caller's region, and whether a region reaches a box.
#include "kavroQuery.hpp"

#include "kavroRegionQuery.hpp"
#include "kavroSimdFrustum.hpp"

namespace Kavro::Runtime {

namespace {

// A list given without storage is refused (3); a null list is allowed and collects nothing.
bool acceptsList(IndexList* list) { return list == nullptr || list->testPresent(); }

i32 runRegionQuery(Query& query, IndexList* list, const Region* region, bool clusterMode) {
    if (!acceptsList(list) || region == nullptr || query.getData() == nullptr)
        return ERROR_EMPTY;
    QueryBracket bracket(query);
    queryRegion(query, *region, list, clusterMode);
    return bracket.end();
}

constexpr bool kObjects = false;
constexpr bool kClusters = true;

} // namespace

i32 Query::queryObjectsInSphere(IndexList* list, const Vector3& centre, f32 radius) {
    const Region region(RegionShape::sphere(centre, radius));
    return runRegionQuery(*this, list, &region, kObjects);
}

i32 Query::queryObjectsAtPoint(IndexList* list, const Vector3& point) {
    const Region region(RegionShape::point(point));
    return runRegionQuery(*this, list, &region, kObjects);
}

i32 Query::queryObjectsInBox(IndexList* list, const Vector3& min, const Vector3& max) {
    const Region region(RegionShape::box(min, max));
    return runRegionQuery(*this, list, &region, kObjects);
}

i32 Query::queryObjectsInRegion(IndexList* list, const Region* region) {
    return runRegionQuery(*this, list, region, kObjects);
}

i32 Query::queryClustersInBox(IndexList* list, const Vector3& min, const Vector3& max) {
    const Region region(RegionShape::box(min, max));
    return runRegionQuery(*this, list, &region, kClusters);
}

i32 Query::queryClustersInSphere(IndexList* list, const Vector3& centre, f32 radius) {
    const Region region(RegionShape::sphere(centre, radius));
    return runRegionQuery(*this, list, &region, kClusters);
}

i32 Query::queryClustersAtPoint(IndexList* list, const Vector3& point) {
    // The region walk only serves the debug drawing; the point's cluster is a lookup.
    if (hasDebugRenderer()) {
        const Region region(RegionShape::point(point));
        return runRegionQuery(*this, list, &region, kClusters);
    }
    if (!acceptsList(list) || getData() == nullptr)
        return ERROR_EMPTY;
    QueryBracket bracket(*this);
    const u32 cluster = findCluster(point.data());
    if (cluster != ~0u && list != nullptr)
        append(*list, cluster);
    return bracket.end();
}

i32 Query::queryClustersInFrustum(IndexList* list, const CameraTransform* camera) {
    if (!acceptsList(list) || camera == nullptr || getData() == nullptr)
        return ERROR_EMPTY;
    QueryBracket bracket(*this);
    const SimdFrustum frustum(*camera);
    Region region;
    region.addPlanes(frustum.getPlanes());
    queryRegion(*this, region, list, kClusters);
    return bracket.end();
}

i32 Query::queryClustersInRegion(IndexList* list, const Region* region) {
    return runRegionQuery(*this, list, region, kClusters);
}

bool Query::regionTouchesBox(const Region* region, const Vector3& min, const Vector3& max) {
    const Region empty;
    QueryBracket bracket(*this);
    const bool touches = regionTouchesData(*this, region != nullptr ? *region : empty, RegionShape::box(min, max));
    return bracket.end() != ERROR_OK || touches;
}

} // namespace Kavro::Runtime
