// Visibility through portals: from the camera's cell, the cell-and-portal graph is walked
// front to back, each crossed portal projected onto a 128 x 128 coverage buffer; objects
// and QueryBoxes of reached cells are visible where their rectangle covers an open pixel.
// After 200 cells the walk goes on over the cluster graph. Placed in the Query's arena for
// one query.
#pragma once

#include "kavroCoverageBuffer.hpp"
#include "kavroCoverageMask.hpp"
#include "kavroPortalHeap.hpp"
#include "kavroPortalTraversalContext.hpp"
#include "kavroSimdFrustum.hpp"

namespace Kavro::Runtime {

class PortalCuller {
public:
    // Takes objectDone and visited from the query's arena; isReady tells whether it could.
    PortalCuller(Query& query, const SimdFrustum* frustum);
    // Gives back visited and objectDone.
    ~PortalCuller();
    PortalCuller(const PortalCuller&) = delete;
    PortalCuller& operator=(const PortalCuller&) = delete;

    bool isReady() const { return m_objectDone != nullptr && m_visited != nullptr; }

    // Appends visible objects and QueryBoxes and ORs the reached clusters into clusterBits
    // (ceil(clusters / 32) words). objectMask, when given, restricts the objects. Returns 0;
    // ERROR_OUTSIDE or ERROR_EMPTY when the walk cannot start; ERROR_CAPACITY when a list
    // or the frontier ran full and ERROR_TILE_MISSING when the walk met data it cannot
    // read: then the result may miss visible objects and the caller falls back.
    i32 execute(IndexList* objects, IndexList* boxes, const u32* objectMask, u32* clusterBits);

    // Objects examined (or excluded by the mask), for the global objects that follow.
    const u32* getObjectDone() const { return m_objectDone; }

private:
    i32 start();
    // With kDraw, the debug twin of each step: the same work, and drawings of the portals
    // pushed, the boxes accepted and the objects reported.
    template <bool kDraw, typename Context>
    bool pass(Context& context, IndexList* objects, IndexList* boxes);
    template <bool kDraw>
    void cellPass(IndexList* objects, IndexList* boxes, u32* clusterBits);
    template <bool kDraw>
    void testBoxesUpTo(f32 far, IndexList* boxes);
    template <bool kDraw>
    void testObjects(const ArrayView& list, IndexList* objects);
    template <bool kDraw, typename Context>
    void crossPortals(Context& context, const ArrayView& portals, i32& pending);
    void finalBoxes(IndexList* boxes);
    bool boxInsideSpace(const QueryBox& box) const;
    f32 nearDistance(const Vector3& min, const Vector3& max) const;
    f32 farDistance(const Vector3& min, const Vector3& max) const;
    void append(IndexList* list, u32 value);

    CoverageBuffer m_coverage;
    [[maybe_unused]] CoverageMask m_mask; // part of the culler; none of its passes uses it
    Query& m_query;
    u32* m_objectDone = nullptr;
    u32* m_visited = nullptr;
    const SimdFrustum* m_frustum;
    ArrayView m_bounds;
    Matrix4x4 m_clipToWorld; // for the debug drawings only
    Vector3 m_viewDir;
    Vector3 m_position;
    i32 m_boxHead = -1;
    f32 m_boxHeadKey = 0.0f;
    u32 m_objectCount = 0;
    u32 m_totalCells = 0;
    u32 m_totalClusters = 0;
    u32 m_visitedWords = 0;
    bool m_listFull = false;
    bool m_frontierFull = false;
    bool m_broken = false;
    PortalHeap m_heap;
};

} // namespace Kavro::Runtime
