// The PVS row of the leaf that holds one point: the objects and clusters that may be seen
// from there. Placed in the Query's arena for one query.
#pragma once

#include "kavroQuery.hpp"

namespace Kavro::Runtime {

class SimdFrustum;

class PvsPointQuery {
public:
    // frustum is kept for debug drawing only.
    PvsPointQuery(Query& query, const Vector3& point, const SimdFrustum* frustum);

    // Appends the row's objects to objects and sets them in objectBits, ORs its clusters
    // into clusterBits. Returns 0, or ERROR_OUTSIDE, ERROR_TILE_MISSING, ERROR_UNSUPPORTED
    // (no group map), ERROR_NO_PVS_GROUP or ERROR_PVS_DATA_END, with the outputs untouched;
    // ERROR_CAPACITY when objects ran full.
    i32 execute(IndexList* objects, u32* objectBits, u32* clusterBits);

private:
    // The portal path from the point to each listed object (only to those of the query's
    // debug objects when it has any), through the renderer's Tome.
    void drawPortalPaths(const IndexList* objects);

    Query& m_query;
    Vector3 m_point;
    ArrayView m_groupMap;
    const SimdFrustum* m_frustum; // for the portal path drawing only
};

} // namespace Kavro::Runtime
