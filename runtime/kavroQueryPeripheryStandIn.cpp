// Stand-in bodies of the query entry points whose methods (regions) are
// not built yet: each reports ERROR_UNSUPPORTED and writes no output.
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

i32 Query::queryObjectsInSphere(IndexList*, const Vector3&, f32) { return ERROR_UNSUPPORTED; }
i32 Query::queryObjectsAtPoint(IndexList*, const Vector3&) { return ERROR_UNSUPPORTED; }
i32 Query::queryObjectsInBox(IndexList*, const Vector3&, const Vector3&) { return ERROR_UNSUPPORTED; }
i32 Query::queryObjectsInRegion(IndexList*, const Region*) { return ERROR_UNSUPPORTED; }
i32 Query::queryClustersInBox(IndexList*, const Vector3&, const Vector3&) { return ERROR_UNSUPPORTED; }
i32 Query::queryClustersInSphere(IndexList*, const Vector3&, f32) { return ERROR_UNSUPPORTED; }
i32 Query::queryClustersAtPoint(IndexList*, const Vector3&) { return ERROR_UNSUPPORTED; }
i32 Query::queryClustersInFrustum(IndexList*, const CameraTransform*) { return ERROR_UNSUPPORTED; }
i32 Query::queryClustersInRegion(IndexList*, const Region*) { return ERROR_UNSUPPORTED; }
// Unknown counts as touching, so that nothing is dropped on its account.
bool Query::regionTouchesBox(const Region*, const Vector3&, const Vector3&) { return true; }

} // namespace Kavro::Runtime
