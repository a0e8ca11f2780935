// The one handle for every question put to precomputed visibility data: the bound data,
// the caller's options for the next queries, and a last-in-first-out arena from which each
// query takes its working memory. Owns its arena (no heap use per query), keeps the last
// error code, and masks floating-point exceptions for the duration of each query.
#pragma once

#include "kavroIndexList.hpp"
#include "kavroQueryError.hpp"
#include "kavroTome.hpp"

#include <new>

namespace Kavro::Runtime {

class DebugRenderer;
class DistanceCallback;
class Region;
class SimdFrustum;
class CameraTransform;

// A caller-owned box: the portal culler writes next and key while it sorts.
struct QueryBox {
    f32 min[3];
    f32 max[3];
    u32 next;  // -1 = end of list
    f32 key;
};
static_assert(sizeof(QueryBox) == 32);

// Tile index and local cell of a point; valid when neither is -1.
struct CellLocation {
    u32 tile = 0;
    u32 cell = ~0u;
    bool isValid() const { return tile != ~0u && cell != ~0u; }
};

// The bound tiles: stored-tile offsets from the Tome block, or the caller's pointers.
struct TileTable {
    const u8* base = nullptr;
    u32 count = 0;
    bool holdsOffsets = false;
};

// Fields of the header, kept apart so the arena is whatever the block leaves.
struct QueryHeader {
    const TomeData* m_data = nullptr;
    const u8* m_tomeBase = nullptr;
    TileTable* m_tileTable = nullptr;
    const u32* m_gateBits = nullptr;
    i32 m_error = ERROR_OK;
    DebugRenderer* m_debugRenderer = nullptr;
    u32 m_debugMask = 0;
    QueryBox* m_boxes = nullptr;
    i32 m_boxCount = 0;
    u8* m_arenaStart = nullptr;
    u8* m_arenaEnd = nullptr;
    u8* m_arenaMark = nullptr;
    u8* m_arenaTop = nullptr;
    u32 m_reserved = 0;
    Region* m_region = nullptr;
    DistanceCallback* m_distanceCallback = nullptr;
    IndexList m_debugObjects;
    u32 m_savedExceptionMasks = 0;
};

class Query : private QueryHeader {
public:
    // Bits of the debug mask: which drawings reach the renderer.
    enum DebugFlag : u32 {
        DEBUG_LEAF_BOXES = 1,    // leaf boxes of a cell and of a PVS group
        DEBUG_PORTALS = 2,       // portal quads
        DEBUG_COVERAGE = 4,      // coverage rectangles, open-pixel lines, rays and path lines
        DEBUG_OBJECT_BOXES = 8,  // object boxes
        DEBUG_CELL_BOXES = 16,   // leaves walked by region traversals and cell boxes
    };

    static constexpr u32 kBlockSize = 0x14000;
    static constexpr const char* kAllocationTag = "traversal Kavro::Query";
    static constexpr u32 kArenaSize = kBlockSize - sizeof(QueryHeader);
    static constexpr u32 kArenaAlignment = 16;
    static constexpr u32 kExceptionMaskBits = 0x1F80;  // MXCSR bits 7-12

    Query();
    explicit Query(const Tome* tome);
    ~Query() = default;
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // A Query in a block of kBlockSize bytes from the library's allocator; null when refused.
    static Query* create(const char* tag = kAllocationTag);
    static void destroy(Query* query);

    // Clears every option (the debug mask and saved masks excepted) and sets the arena up
    // over [start, start + size), its start rounded up to 16. The memory must be this
    // Query's own arena or outlive it.
    void initArena(u8* start, size_t size);
    // Binds data with the caller's tile pointers (indexed by tile index; must outlive the
    // queries), or a whole Tome. Both reset the arena.
    void bindData(const TomeData* data, const TomeTile* const* tiles);
    void bindTome(const Tome* tome);

    void setDebugRenderer(DebugRenderer* renderer, u32 mask) {
        m_debugRenderer = renderer;
        m_debugMask = mask;
    }
    void setGateBits(const u32* gates) { m_gateBits = gates; }
    void setBoxes(QueryBox* boxes, i32 count) {
        m_boxes = boxes;
        m_boxCount = boxes && count > 0 ? count : 0;
    }
    void setRegion(Region* region) { m_region = region; }
    void setDistanceCallback(DistanceCallback* callback) { m_distanceCallback = callback; }
    void setDebugObjects(u32* data, i32 n) {
        m_debugObjects = IndexList(data, n);
        m_debugObjects.setCount(n);
    }

    const TomeData* getData() const { return m_data; }
    Region* getRegion() const { return m_region; }
    DebugRenderer* getDebugRenderer() const { return m_debugRenderer; }
    DistanceCallback* getDistanceCallback() const { return m_distanceCallback; }
    u32 getDebugMask() const { return m_debugMask; }
    const u32* getGateBits() const { return m_gateBits; }
    QueryBox* getBoxes() const { return m_boxes; }
    i32 getBoxCount() const { return m_boxCount; }
    const IndexList& getDebugObjects() const { return m_debugObjects; }
    i32 getError() const { return m_error; }
    bool hasError() const { return m_error != ERROR_OK; }
    void setError(i32 error) { m_error = error; }
    bool hasDebugRenderer() const { return m_debugRenderer != nullptr; }
    bool hasDebugMask() const { return m_debugMask != 0; }
    // Each passes its drawing on to the renderer when one is set and the mask holds flag.
    void drawLine(const Vector3& p0, const Vector3& p1, const Vector4& colour, u32 flag);
    void drawPoint(const Vector3& p, const Vector4& colour, u32 flag);
    void drawBox(const Vector3& min, const Vector3& max, const Vector4& colour, u32 flag);
    void drawQuad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector4& colour,
                  u32 flag);
    bool isDrawing(u32 flag) const { return m_debugRenderer && (m_debugMask & flag) != 0; }
    // The renderer's outer Tome block, whatever the mask; null without a renderer.
    const Tome* getDebugTome();
    // Gate g is open when its bit is set; every gate is open without gate bits.
    bool isGateOpen(u32 gate) const { return !m_gateBits || ((m_gateBits[gate >> 5] >> (gate & 31)) & 1u); }

    // Saves the exception-mask bits of MXCSR and masks all six; clears the error.
    void begin();
    // Puts the six mask bits back as begin found them (other bits as they are now) and
    // returns the error.
    i32 end();

    // A 16-aligned block of size rounded up to 16, or null (nothing changes) when the
    // arena has no room. release(block) frees it and everything taken after it.
    void* allocate(u32 size, bool zero);
    void release(void* block);
    u8* getArenaStart() const { return m_arenaStart; }
    u8* getArenaEnd() const { return m_arenaEnd; }
    u8* getArenaTop() const { return m_arenaTop; }
    u8* getArenaMark() const { return m_arenaMark; }
    const TileTable* getTileTable() const { return m_tileTable; }

    // Appends to an output list; a full list sets ERROR_CAPACITY and returns false.
    bool append(IndexList& list, u32 value) {
        if (list.append(value) >= 0)
            return true;
        m_error = ERROR_CAPACITY;
        return false;
    }

    // Lookups over the bound data. -1 (as u32) and null report failure; none sets the error.
    const TomeTile* getTile(u32 tileIndex) const;
    u32 findTile(const f32 point[3]);
    u32 findLeaf(const TomeTile* tile, const f32 point[3]);
    void findCell(CellLocation& out, const f32 point[3]);
    u32 findCluster(const f32 point[3]);
    bool splitClusterIndex(i32 cluster, u32& outTile, u32& outSlot, u32& outLocal) const;
    // Sets the cluster bits of clusters with set cell bits; never clears any.
    void cellBitsToClusterBits(u32* clusterBits, const u32* cellBits) const;
    // Appends the global objects not in done whose bounds pass the frustum.
    void collectGlobalObjects(IndexList* objects, const SimdFrustum* frustum, const u32* done);
    // Entry points: visibility from a camera by the given methods, and from a point.
    i32 queryVisibility(u32 methods, IndexList* objects, IndexList* boxes, const CameraTransform* camera);
    i32 queryPoint(u32 methods, IndexList* objects, IndexList* boxes, const Vector3* point);
    i32 queryFromPoint(u32 methods, IndexList* objects, IndexList* boxes, const Vector3* point, f32 radius);
    // The objects (and, with a region, clusters) seen from anywhere in one global cluster.
    i32 queryClusterPvs(u32 methods, IndexList* objects, IndexList* clusters, u32 cluster);
    // The surface of a global cluster: 6 vertices of 3 floats per face written to out (room
    // for them is the caller's: count first with a null out); 0 for an invalid cluster.
    i32 getClusterQuads(f32* out, i32 cluster);
    // The cheapest chain of clusters from one point to another: its points (from, the
    // centres between, to) and length in path, its clusters in pathRegion's bits (either
    // may be absent). ERROR_NO_PATH when none leads there; ERROR_CAPACITY when the path
    // list was too short for every point (it holds the first ones and the whole length).
    i32 queryShortestPath(u32 methods, PathList* path, Region* pathRegion, const Vector3* from, const Vector3* to);
    // The clusters near a point into the region's bits: with METHOD_PVS those within the
    // radius through the cluster graph (and the sphere joins the region's shapes), without
    // it those reached through portals that touch the sphere. A negative radius counts as 0.
    i32 queryClustersNearPoint(u32 methods, Region* region, const Vector3* point, f32 radius);
    // The objects or global clusters inside a shape or region, each once, from the cells of
    // the tiles (global objects are not listed). A null list collects nothing; a list
    // without storage gives ERROR_EMPTY, a full one ERROR_CAPACITY.
    i32 queryObjectsInSphere(IndexList* list, const Vector3& centre, f32 radius);
    i32 queryObjectsAtPoint(IndexList* list, const Vector3& point);
    i32 queryObjectsInBox(IndexList* list, const Vector3& min, const Vector3& max);
    i32 queryObjectsInRegion(IndexList* list, const Region* region);
    i32 queryClustersInBox(IndexList* list, const Vector3& min, const Vector3& max);
    i32 queryClustersInSphere(IndexList* list, const Vector3& centre, f32 radius);
    i32 queryClustersAtPoint(IndexList* list, const Vector3& point);
    i32 queryClustersInFrustum(IndexList* list, const CameraTransform* camera);
    i32 queryClustersInRegion(IndexList* list, const Region* region);
    // Whether the region cut by the box reaches a leaf of its clusters; true for a region
    // without cluster bits whose shapes accept the box, and when the walk cannot run.
    bool regionTouchesBox(const Region* region, const Vector3& min, const Vector3& max);
    u32 getTotalCells() const { return m_data ? m_data->getTotalCells() : 0; }
    u32 getTotalClusters() const { return m_data ? m_data->getTotalClusters() : 0; }

private:
    void bindTiles(const TomeData* data, const TomeTile* const* tiles, const u8* tomeBase, u32 tableOffset);
    void resetArena() { initArena(m_arena, sizeof(m_arena)); }
    // The PVS rows of the leaves in the sphere whose clusters the radius flood reaches from
    // the point: objects to the list, clusters to the query's region; the error in m_error.
    void queryPvsWithin(IndexList* objects, const Vector3& point, f32 radius);
    // Leaf of a point in a tree over [min, max], -1 outside.
    u32 locateLeaf(const TreeView& tree, const Vector3& min, const Vector3& max, const f32 point[3]);

    u8 m_arena[kArenaSize];
};

static_assert(sizeof(Query) == Query::kBlockSize);
static_assert(sizeof(void*) != 4 || sizeof(QueryHeader) == 80, "the 32-bit header is 80 bytes");

// Brackets one query: begin on construction, end on destruction unless ended before.
class QueryBracket {
public:
    explicit QueryBracket(Query& query) : m_query(query) { m_query.begin(); }
    ~QueryBracket() {
        if (!m_ended)
            m_query.end();
    }
    QueryBracket(const QueryBracket&) = delete;
    QueryBracket& operator=(const QueryBracket&) = delete;
    i32 end() {
        m_ended = true;
        return m_query.end();
    }

private:
    Query& m_query;
    bool m_ended = false;
};

// An object placed in a query's arena for one scope: constructed in its block, destroyed
// and released when the scope ends. Null (get() false) when the arena has no room.
template <typename T>
class ArenaObject {
public:
    template <typename... Args>
    explicit ArenaObject(Query& query, Args&&... args) : m_query(query) {
        void* block = query.allocate(sizeof(T), false);
        m_object = block ? new (block) T(static_cast<Args&&>(args)...) : nullptr;
    }
    ~ArenaObject() {
        if (m_object) {
            m_object->~T();
            m_query.release(m_object);
        }
    }
    ArenaObject(const ArenaObject&) = delete;
    ArenaObject& operator=(const ArenaObject&) = delete;
    T* get() const { return m_object; }
    T* operator->() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    Query& m_query;
    T* m_object;
};

} // namespace Kavro::Runtime
