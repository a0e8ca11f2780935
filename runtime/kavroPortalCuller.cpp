/*
 * Keeps a count per screen pixel: the buffer starts at 1 for the start cell's window, each pushed
 * portal other than a gate raises the open pixels of its window, and a window is given back once
 * the portals behind it have been pushed. execute calls start first, which sets the view direction
 * and position, then sorts the boxes by distance and runs cellPass, which drains the heap as cells
 * and, past the cell limit, as clusters. Both passes share the coverage, the done bits and the box
 * list, so an object or box once taken is not tested again. finalBoxes settles the boxes left
 * over.
 */
#include "kavroPortalCuller.hpp"

#include "kavroBitRange.hpp"
#include "kavroCellVisualizer.hpp"
#include "kavroCoverageDrawing.hpp"
#include "kavroDebugRenderer.hpp"
#include "kavroQueryBoxSort.hpp"

#include <bit>
#include <cstring>
#include <limits>

namespace Kavro::Runtime {

namespace {

// Corners are inclusive, hence kSize - 1, which must also fit the u8 fields of a heap entry.
constexpr ScreenRect kWholeScreen{0, 0, CoverageBuffer::kSize - 1, CoverageBuffer::kSize - 1};
constexpr u32 kNoLink = 0xFFFFFFFFu;

Vector3 point3(const f32* p) { return Vector3(p[0], p[1], p[2]); }

} // namespace

PortalCuller::PortalCuller(Query& query, const SimdFrustum* frustum) : m_query(query), m_frustum(frustum) {
    // The 1 in each pixel stands for the whole-screen window that start pushes; pass takes it back
    // after the start cell.
    m_coverage.fill(1);
    const TomeData& data = *query.getData();
    m_objectCount = data.getObjectCount();
    m_totalCells = data.getTotalCells();
    m_totalClusters = data.getTotalClusters();
    m_bounds = data.getObjectBoundsView();
    // Visited serves the cells and then the clusters, so it holds the larger of the two.
    m_visitedWords = wordsForBits(m_totalCells > m_totalClusters ? m_totalCells : m_totalClusters);
    // Visited is asked for only when this succeeds, so either failure leaves isReady false and the
    // destructor releases just what was obtained.
    m_objectDone = static_cast<u32*>(query.allocate(4 * wordsForBits(m_objectCount), false));
    if (m_objectDone != nullptr) {
        m_visited = static_cast<u32*>(query.allocate(4 * m_visitedWords, true));
    }
}

PortalCuller::~PortalCuller() {
    if (m_visited != nullptr) {
        m_query.release(m_visited);
    }
    if (m_objectDone != nullptr) {
        m_query.release(m_objectDone);
    }
}

// A full list is only noted: the walk goes on, and execute reports ERROR_CAPACITY at the end.
void PortalCuller::append(IndexList* list, u32 value) {
    if (list->append(value) < 0) {
        m_listFull = true;
    }
}

// Smallest signed distance along the view direction over the eight corners. Bits 0, 1 and 2 of
// corner choose max on x, y and z, so corner 5 is (max.x, min.y, max.z). A box reaching behind the
// camera gets a negative key and sorts to the front.
f32 PortalCuller::nearDistance(const Vector3& min, const Vector3& max) const {
    f32 nearest = std::numeric_limits<f32>::infinity();
    for (u32 corner = 0; corner < 8; ++corner) {
        const Vector3 c((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z);
        const f32 d = dot(m_viewDir, c - m_position);
        nearest = d < nearest ? d : nearest;
    }
    return nearest;
}

// Starts from 0, so a cell wholly behind the camera still gives 0, and boxes that begin at or
// behind the camera pass the key test there.
f32 PortalCuller::farDistance(const Vector3& min, const Vector3& max) const {
    f32 farthest = 0.0f;
    for (u32 corner = 0; corner < 8; ++corner) {
        const Vector3 c((corner & 1) ? max.x : min.x, (corner & 2) ? max.y : min.y, (corner & 4) ? max.z : min.z);
        const f32 d = dot(m_viewDir, c - m_position);
        farthest = d > farthest ? d : farthest;
    }
    return farthest;
}

// A box that sticks out of the Tome's bounds may be seen where no cell reaches, so the walk cannot
// rule it out and callers treat it apart. The negated comparison makes a NaN coordinate count as
// outside.
bool PortalCuller::boxInsideSpace(const QueryBox& box) const {
    const TomeData& data = *m_query.getData();
    const Vector3 min = data.getMin();
    const Vector3 max = data.getMax();
    for (u32 a = 0; a < 3; ++a) {
        if (!(min[a] <= box.min[a] && box.max[a] <= max[a])) {
            return false;
        }
    }
    return true;
}

i32 PortalCuller::start() {
    // The normal of plane 0 serves as the view direction. A zero normal is left as it is, and
    // every near and far distance is then 0.
    const Vector4& near = m_frustum->getPlanes()[0];
    m_viewDir = Vector3(near.x, near.y, near.z);
    if (m_viewDir.lengthSquared() != 0.0f) {
        m_viewDir = m_viewDir / m_viewDir.length();
    }
    m_position = m_frustum->getPosition();
    PortalHeapEntry seed;
    // Direction and position are set before this can fail, because execute computes the box keys
    // from them and runs finalBoxes even without a start cell.
    const i32 located = locateStartCell(m_query, m_position, seed);
    if (located != ERROR_OK) {
        return located;
    }
    if (m_query.hasDebugRenderer()) {
        CellVisualizer(m_query, *m_query.getTile(static_cast<u32>(seed.tile)), seed.local).run();
    }
    seed.setRect(kWholeScreen);
    m_heap.push(0, seed);
    return ERROR_OK;
}

// Takes boxes off the sorted list while their nearest distance is at most far, the farthest corner
// of the cell being entered. With keys 2, 5 and 9 and far at 6, the first two are handled and the
// third waits for a deeper cell. A box leaves the list whatever the outcome.
template <bool kDraw>
void PortalCuller::testBoxesUpTo(f32 far, IndexList* boxes) {
    QueryBox* all = m_query.getBoxes();
    while (m_boxHead >= 0 && m_boxHeadKey <= far) {
        const QueryBox& box = all[m_boxHead];
        if (boxInsideSpace(box)) {
            i32 rect[4];
            f32 depthA = 0.0f, depthB = 0.0f;
            const bool projected = kDraw ? m_frustum->projectBoxDepth(rect, point3(box.min), point3(box.max), depthA, depthB)
                                         : m_frustum->projectBox(rect, point3(box.min), point3(box.max));
            if (projected && m_coverage.anyInRect(ScreenRect::fromArray(rect))) {
                append(boxes, static_cast<u32>(m_boxHead));
                if constexpr (kDraw) {
                    drawCoverageRect(m_query, m_clipToWorld, rect, depthA);
                }
            }
        } else {
            // The coverage cannot decide a box that leaves the space, so it is accepted without a
            // test.
            append(boxes, static_cast<u32>(m_boxHead));
        }
        m_boxHead = box.next == kNoLink ? -1 : static_cast<i32>(box.next);
        m_boxHeadKey = m_boxHead >= 0 ? all[m_boxHead].key : 0.0f;
    }
}

template <bool kDraw>
void PortalCuller::testObjects(const ArrayView& list, IndexList* objects) {
    for (u32 k = 0; k < list.count; ++k) {
        const u32 object = list.word(k);
        // An id past the count would index outside the done bits and the bounds. It is skipped,
        // and execute then returns ERROR_TILE_MISSING.
        if (object >= m_objectCount) {
            m_broken = true;
            continue;
        }
        if (testBit(m_objectDone, object)) {
            continue;
        }
        // Marked before the test, so an object listed in several cells is tested at the first one
        // only. Only open pixels are ever raised, so the open area shrinks and a test that fails
        // here could not succeed later.
        setBit(m_objectDone, object);
        if (!m_bounds.isPresent()) {
            append(objects, object); // no bounds to test: visible
            continue;
        }
        // The bounds hold two elements per object, min then max: object 5 reads elements 10 and
        // 11.
        const Vector3 min(m_bounds.floatAt(2 * object, 0), m_bounds.floatAt(2 * object, 1),
                          m_bounds.floatAt(2 * object, 2));
        const Vector3 max(m_bounds.floatAt(2 * object + 1, 0), m_bounds.floatAt(2 * object + 1, 1),
                          m_bounds.floatAt(2 * object + 1, 2));
        i32 rect[4];
        f32 depthA = 0.0f, depthB = 0.0f;
        const bool projected =
            kDraw ? m_frustum->projectBoxDepth(rect, min, max, depthA, depthB) : m_frustum->projectBox(rect, min, max);
        if (projected && m_coverage.anyInRect(ScreenRect::fromArray(rect))) {
            append(objects, object);
            if constexpr (kDraw) {
                drawOpenPixelLine(m_query, m_coverage, m_clipToWorld, m_position, rect, (depthA + depthB) * 0.5f);
            }
        }
    }
}

// Turns the portals of an entered cell into heap entries. Gates skip the facing test and the
// projection and raise no pixels; the others must land on the grid and meet an open pixel.
template <bool kDraw, typename Context>
void PortalCuller::crossPortals(Context& context, const ArrayView& portals, i32& pending) {
    for (u32 k = 0; k < portals.count; ++k) {
        const Portal portal = Portal::read(portals.element(k));
        if (!portal.isGate() && !context.camera().facingPasses(portal)) {
            continue;
        }
        PortalHeapEntry target;
        if (!context.portalTarget(portal, target)) {
            continue;
        }
        if (portal.isGate()) {
            // Seen through the parent's window: taken next, under the parent's rectangle.
            if (m_heap.isFull()) {
                m_frontierFull = true;
                continue;
            }
            // Counted only once a slot is sure: a count without an entry would never fall back to
            // 0, and the parent's window would never be released.
            ++pending;
            target.setRect({0, 0, 0, 0});
            // Key 0 sorts before the ordinary portals, whose keys are at least 1, so gate entries
            // are drained before another window begins. Their rectangle is not used, because pass
            // reads one only while pending is 0.
            m_heap.push(0, target);
            continue;
        }
        i32 projected[4];
        f32 depth = 0.0f;
        ScreenRect rect;
        if (!m_frustum->projectPortal(projected, depth, portal, context.dequantizer()) ||
            !CoverageBuffer::clampToGrid(ScreenRect::fromArray(projected), rect)) {
            continue;
        }
        // Saturated pixels are open but not raised: the portal is crossed while any pixel
        // of its window is open.
        if (!m_coverage.incrementOpenRect(rect) && !m_coverage.anyInRect(rect)) {
            continue;
        }
        if (m_heap.isFull()) {
            // No entry will give this raise back, so it is undone here.
            m_coverage.decrementRect(rect);
            m_frontierFull = true;
            continue;
        }
        // Bit patterns of non-negative floats sort as their values do: 1.0 is 0x3F800000 and 2.0
        // is 0x40000000. A depth of 0 is lifted to 1 to stay behind the gates.
        const u32 bits = std::bit_cast<u32>(depth);
        target.setRect(rect);
        m_heap.push(bits > 1 ? bits : 1, target);
        if constexpr (kDraw) {
            Vector3 c0, c1, c2, c3;
            portal.getCorners(context.quantizationMin(), context.quantizationMax(), c0, c1, c2, c3);
            m_query.drawQuad(c0, c1, c2, c3, kPortalQuadColour, Query::DEBUG_PORTALS);
        }
    }
}

// Returns true when the heap has run empty, false when the context's limit stops the walk with
// entries left.
template <bool kDraw, typename Context>
bool PortalCuller::pass(Context& context, IndexList* objects, IndexList* boxes) {
    i32 pending = 0; // entries reached through gates and not yet taken
    bool hasCurrent = false;
    ScreenRect current;
    while (!m_heap.isEmpty()) {
        // Copied, since pop overwrites the top slot.
        const PortalHeapEntry entry = m_heap.top();
        context.enterTile(entry);
        // The limit is checked only between windows and before the pop, so the heap then holds no
        // gate entries and the top one is still there for the cluster pass.
        if (pending == 0) {
            if (context.limitReached()) {
                return false;
            }
            hasCurrent = true;
            current = entry.rect();
        }
        m_heap.pop();
        // A cell with two gates leaves pending at 2; taking their entries brings it to 1 and then
        // 0, and gates crossed on the way add to it again.
        if (pending > 0) {
            --pending;
        }
        f32 far = 0.0f;
        if (boxes != nullptr) {
            Vector3 min, max;
            context.getCellBounds(entry, min, max);
            far = farDistance(min, max);
        }
        TraversalNode node;
        if (context.enterCell(entry, node)) {
            if (boxes != nullptr) {
                testBoxesUpTo<kDraw>(far, boxes);
            }
            if (objects != nullptr) {
                testObjects<kDraw>(node.objects, objects);
            }
            crossPortals<kDraw>(context, node.portals, pending);
        }
        // Released only after the children are pushed and the gate entries drained. A pixel at 1
        // that a child window covers goes to 2 and back to 1, so it stays open; one that no child
        // covers falls to 0 and closes.
        if (pending == 0 && hasCurrent) {
            m_coverage.decrementRect(current);
            hasCurrent = false;
        }
    }
    return true;
}

template <bool kDraw>
void PortalCuller::cellPass(IndexList* objects, IndexList* boxes, u32* clusterBits) {
    CellTraversalContext cells(m_query, m_position, m_visited, m_totalCells);
    const bool emptied = pass<kDraw>(cells, objects, boxes);
    m_broken = m_broken || cells.isBroken();
    // Must come before the visited bits are cleared for the clusters.
    if (clusterBits != nullptr) {
        m_query.cellBitsToClusterBits(clusterBits, m_visited);
    }
    if (emptied) {
        return;
    }
    // The frontier goes on as clusters: each entry's cell becomes its cluster.
    std::memset(m_visited, 0, 4 * m_visitedWords);
    // Keys and rectangles stay untouched, so the heap order holds and the coverage still matches
    // the waiting windows.
    const TomeData& data = *m_query.getData();
    for (i32 i = 0; i < m_heap.count(); ++i) {
        PortalHeapEntry& entry = m_heap.entryAt(i);
        const TomeTile* tile = m_query.getTile(static_cast<u32>(entry.tile));
        const i32 local = tile != nullptr ? tile->findCellCluster(static_cast<u32>(entry.local)) : -1;
        entry.local = local;
        // An entry without a cluster cannot be entered: marked so that the walk fails open.
        entry.global = local < 0 ? -1
                                 : static_cast<i32>(data.getFirstCluster(tile->getId(), static_cast<u32>(tile->getSlot())) +
                                                    static_cast<u32>(local));
    }
    ClusterTraversalContext clusters(m_query, m_position, m_visited, m_totalClusters);
    pass<kDraw>(clusters, objects, boxes);
    m_broken = m_broken || clusters.isBroken();
    // ORed, so the clusters of the cells already walked stay set.
    if (clusterBits != nullptr) {
        for (u32 w = 0; w < wordsForBits(m_totalClusters); ++w) {
            clusterBits[w] |= m_visited[w];
        }
    }
}

// Handles the boxes the walk did not reach. Those inside the space are dropped as unseen; those
// reaching out of it are decided by the frustum alone. After a failed start this is the whole
// list.
void PortalCuller::finalBoxes(IndexList* boxes) {
    QueryBox* all = m_query.getBoxes();
    for (i32 i = m_boxHead; i >= 0;) {
        const QueryBox& box = all[i];
        i32 rect[4];
        f32 depthA = 0.0f, depthB = 0.0f;
        if (!boxInsideSpace(box) && m_frustum->projectBoxDepth(rect, point3(box.min), point3(box.max), depthA, depthB)) {
            append(boxes, static_cast<u32>(i));
            drawCoverageRect(m_query, m_clipToWorld, rect, depthA);
        }
        i = box.next == kNoLink ? -1 : static_cast<i32>(box.next);
    }
    m_boxHead = -1;
}

i32 PortalCuller::execute(IndexList* objects, IndexList* boxes, const u32* objectMask, u32* clusterBits) {
    if (!isReady()) {
        return ERROR_CAPACITY;
    }
    if (m_query.hasDebugRenderer()) {
        m_clipToWorld = inverse(m_frustum->getWorldToClip());
    }
    const i32 result = start();
    const i32 boxCount = boxes != nullptr ? m_query.getBoxCount() : 0;
    if (boxCount > 0) {
        QueryBox* all = m_query.getBoxes();
        // Chains the array in index order for the sort: three boxes get next 1, 2 and kNoLink.
        for (i32 i = boxCount - 1; i >= 0; --i) {
            all[i].key = nearDistance(Vector3(all[i].min), Vector3(all[i].max));
            all[i].next = i + 1 < boxCount ? static_cast<u32>(i + 1) : kNoLink;
        }
        i32 tail;
        sortBoxList(all, 0, boxCount, m_boxHead, tail);
        m_boxHeadKey = m_boxHead >= 0 ? all[m_boxHead].key : 0.0f;
    }
    if (result == ERROR_OK) {
        const u32 words = wordsForBits(m_objectCount);
        for (u32 w = 0; w < words; ++w) {
            // Objects outside the mask start as done: a mask word of 5 gives 0xFFFFFFFA, which
            // leaves objects 0 and 2 to test.
            m_objectDone[w] = objectMask != nullptr ? ~objectMask[w] : 0u;
        }
        if (m_query.hasDebugRenderer()) {
            cellPass<true>(objects, boxes, clusterBits);
        } else {
            cellPass<false>(objects, boxes, clusterBits);
        }
    }
    if (boxCount > 0) {
        finalBoxes(boxes);
    }
    if (result != ERROR_OK) {
        return result;
    }
    // Unreadable data is reported ahead of a full list or frontier.
    if (m_broken) {
        return ERROR_TILE_MISSING;
    }
    return m_listFull || m_frontierFull ? ERROR_CAPACITY : ERROR_OK;
}

} // namespace Kavro::Runtime
