// Visibility by rays: one ray through the centre of each cell of a 128 x 128 screen grid,
// each followed depth first from the camera's cell through the portals it crosses, its
// tests widened by the grid cell's footprint. Objects of reached cells that a ray meets and
// that lie in the frustum are visible. Placed in the Query's arena for one query.
#pragma once

#include "kavroBox.hpp"
#include "kavroPortalTraversalContext.hpp"
#include "kavroRuntimeMatrix.hpp"
#include "kavroSimdFrustum.hpp"

namespace Kavro::Runtime {

// A cell still to visit: the ray parameter at which the ray enters it, its tile index and
// its local and global cell.
struct RayStackEntry {
    f32 t = 0.0f;
    i32 tile = -1;
    i32 cell = 0;
    i32 globalCell = 0;
};

static_assert(sizeof(RayStackEntry) == 16);

class RayCaster {
public:
    static constexpr i32 kStackSize = 256;
    static constexpr u32 kGridSize = 128;
    static constexpr f32 kGridStep = 1.0f / f32(kGridSize);
    // Half extent of the box around the camera that box reachability starts from.
    static constexpr f32 kStartBoxMargin = 0.01f;

    // Takes objectDone and visitedCells from the query's arena (isReady tells whether it
    // could). Without a frustum only boxReachability without the frustum test works.
    RayCaster(Query& query, const Vector3& cameraPosition, const SimdFrustum* frustum);
    // Gives back visitedCells, then objectDone.
    ~RayCaster();
    RayCaster(const RayCaster&) = delete;
    RayCaster& operator=(const RayCaster&) = delete;

    bool isReady() const { return m_objectDone != nullptr && m_visitedCells != nullptr; }

    // Casts every ray: appends the visible objects (objectMask, when given, restricts them)
    // and ORs the clusters any ray reached into clusterBits. 0; ERROR_OUTSIDE or ERROR_EMPTY
    // when the camera's cell cannot be found or read; ERROR_CAPACITY when the arena, the
    // list or a ray's stack ran full and ERROR_TILE_MISSING when a ray met data it cannot
    // read: then the result may miss visible objects and the caller falls back.
    // ERROR_UNSUPPORTED without a frustum.
    i32 execute(IndexList* objects, const u32* objectMask, u32* clusterBits);

    // The camera's cell as the first entry; 0, ERROR_OUTSIDE or ERROR_EMPTY.
    i32 locateStart(RayStackEntry& out);
    // The stack holds only entry; no cell is visited yet.
    void resetStart(const RayStackEntry& entry);
    // Aims the current ray along direction (t = 1 at the end of it).
    void setRay(const Vector3& direction);
    // Walks the current ray from the stack, appending the objects it reports.
    void traverseRay(IndexList* objects);
    // Slab test of the current ray against [min, max] widened by the footprint at the box's
    // far corner: tEnter (in and out) and tExit are the parameters where it is inside.
    bool clipRayToBox(const Vector3& min, const Vector3& max, f32& tEnter, f32& tExit) const;
    // Objects reported or excluded by the mask.
    const u32* getObjectDone() const { return m_objectDone; }

    // Whether a walk from the stack through portals that cut the shaft between the two
    // boxes enters a cell holding a leaf that targetBox touches.
    bool boxReachable(const Box& startBox, const Box& targetBox);
    // Appends to list the index of every box (in the frustum, with testFrustum) that sticks
    // out of the data or that box reachability reaches from the camera. Returns the camera
    // lookup's result (nothing listed unless 0); ERROR_CAPACITY when list ran full.
    i32 boxReachability(IndexList& list, const QueryBox* boxes, i32 count, bool testFrustum);

    const Vector3& getPixelStepA() const { return m_pixelStepA; }
    const Vector3& getPixelStepB() const { return m_pixelStepB; }

private:
    // The world point at the far plane behind screen position (x, y) in [-1, 1].
    Vector3 farPoint(f32 x, f32 y) const;
    template <typename OnCell, typename Crosses>
    bool walk(OnCell onCell, Crosses crosses);
    void testObjects(const ArrayView& list, IndexList* objects);
    void drawRay();
    bool fail() const { return m_broken || m_listFull || m_stackFull; }

    Query& m_query;
    Vector3 m_position;
    const SimdFrustum* m_frustum;
    u32 m_objectCount;
    u32 m_totalCells;
    u32* m_objectDone;
    u32* m_visitedCells;
    // One for all rays: it keeps the current tile, its quantisation and the camera in it.
    CellTraversalContext m_cells;
    Matrix4x4 m_clipToWorld;
    Vector3 m_pixelStepA, m_pixelStepB;
    f32 m_pixelMargin[3] = {0.0f, 0.0f, 0.0f};
    Vector3 m_rayDir, m_rayInvDir;
    f32 m_rayInvLengthSq = 0.0f;
    f32 m_rayReach = 0.0f;
    RayStackEntry m_stack[kStackSize];
    i32 m_stackDepth = 0;
    ArrayView m_objectBounds;
    bool m_broken = false;
    bool m_listFull = false;
    bool m_stackFull = false;
};

inline constexpr Vector4 kRayColour{1.0f, 1.0f, 1.0f, 1.0f};
inline constexpr Vector4 kRayFootprintColour{0.5f, 1.0f, 0.5f, 1.0f};

} // namespace Kavro::Runtime
