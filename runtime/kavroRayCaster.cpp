/*
 * Finds what can be seen from a camera position by walking from cell to cell through portals,
 * starting at the cell that holds the position. execute() casts a grid of rays through the frustum
 * and lists the objects each ray meets in the cells it enters; boxReachability() uses the same
 * walk, but steers it with the hull between the camera and a target box. Both locate the start
 * cell first and call resetStart() before each walk, because the stack and the visited bits are
 * shared members. The done bits outlast a single ray, so an object is listed once per query.
 */
#include "kavroRayCaster.hpp"

#include "kavroBitRange.hpp"
#include "kavroIntersectRegion.hpp"
#include "kavroObjectBounds.hpp"
#include "kavroShaft.hpp"

#include <cstring>
#include <limits>

namespace Kavro::Runtime {

namespace {

constexpr f32 kMaxRayParameter = std::numeric_limits<f32>::max();

f32 absolute(f32 v) { return v < 0.0f ? -v : v; }

PortalHeapEntry cellEntry(const RayStackEntry& e) {
    PortalHeapEntry entry;
    entry.tile = e.tile;
    entry.local = e.cell;
    entry.global = e.globalCell;
    return entry;
}

// Whether a leaf of the tile that the box touches holds the cell.
bool boxTouchesCell(const TomeTile& tile, u32 cell, const Box& box) {
    const Vector3 tileMin = tile.getMin(), tileMax = tile.getMax();
    if (!boxesOverlap(tileMin, tileMax, box.min, box.max)) {
        return false;
    }
    const Region region(RegionShape::box(box.min, box.max));
    IntersectRegion leaves(region);
    if (!leaves.init(tile.getTree(), tileMin.data(), tileMax.data(), nullptr, nullptr, BSPTraversal::kUseDefaultDepth)) {
        return false;
    }
    BSPNode node;
    while (leaves.next(node)) {
        if (node.code != kLeafCode) {
            continue;
        }
        i32 cells[2];
        const i32 n = tile.getLeafCells(leafIndexOf(tile.getTree(), node.node), cells);
        for (i32 k = 0; k < n; ++k) {
            if (cells[k] == static_cast<i32>(cell)) {
                return true;
            }
        }
    }
    return false;
}

// The negated test makes a NaN coordinate count as outside, and boxReachability() lists such a box
// without a walk.
bool insideBox(const Box& inner, const Vector3& min, const Vector3& max) {
    for (u32 k = 0; k < 3; ++k) {
        if (!(min[k] <= inner.min[k] && inner.max[k] <= max[k])) {
            return false;
        }
    }
    return true;
}

} // namespace

// The second block is requested only when the first was granted, and m_cells works on that same
// block of visited bits. The contents of both blocks count for nothing until execute() fills the
// done bits and resetStart() clears the visited ones. Without a frustum the ray grid stays unset;
// boxReachability() can still run, as its walk uses no ray.
RayCaster::RayCaster(Query& query, const Vector3& cameraPosition, const SimdFrustum* frustum)
    : m_query(query), m_position(cameraPosition), m_frustum(frustum), m_objectCount(query.getData()->getObjectCount()),
      m_totalCells(query.getData()->getTotalCells()),
      m_objectDone(static_cast<u32*>(query.allocate(4 * wordsForBits(m_objectCount), false))),
      m_visitedCells(m_objectDone != nullptr ? static_cast<u32*>(query.allocate(4 * wordsForBits(m_totalCells), false))
                                             : nullptr),
      m_cells(query, cameraPosition, m_visitedCells, m_totalCells) {
    m_objectBounds = query.getData()->getObjectBoundsView();
    if (frustum == nullptr) {
        return;
    }
    m_clipToWorld = inverse(frustum->getWorldToClip());
    // Half a grid cell along each screen diagonal, at the far plane.
    const Vector3 centre = farPoint(0.0f, 0.0f);
    m_pixelStepA = (farPoint(1.0f, 1.0f) - centre) * kGridStep;
    m_pixelStepB = (farPoint(-1.0f, 1.0f) - centre) * kGridStep;
    // The footprint reaches as far as plus or minus either diagonal, so the larger size on each
    // axis covers it: (3, 1, 0) and (-2, 4, 0) give a margin of (3, 4, 0).
    for (u32 k = 0; k < 3; ++k) {
        const f32 a = absolute(m_pixelStepA[k]), b = absolute(m_pixelStepB[k]);
        m_pixelMargin[k] = a > b ? a : b;
    }
}

RayCaster::~RayCaster() {
    if (m_visitedCells != nullptr) {
        m_query.release(m_visitedCells);
    }
    if (m_objectDone != nullptr) {
        m_query.release(m_objectDone);
    }
}

Vector3 RayCaster::farPoint(f32 x, f32 y) const {
    // Takes a clip-space point at depth 1 back to the world; the division by w undoes the
    // projection.
    const Vector4 p = transform(m_clipToWorld, Vector4(x, y, 1.0f, 1.0f));
    const f32 inverseW = 1.0f / p.w;
    return Vector3(p.x * inverseW, p.y * inverseW, p.z * inverseW);
}

i32 RayCaster::locateStart(RayStackEntry& out) {
    PortalHeapEntry start;
    const i32 result = locateStartCell(m_query, m_position, start);
    if (result == ERROR_OK) {
        out = {0.0f, start.tile, start.local, start.global};
    }
    return result;
}

// Without clearing the visited bits, the cells an earlier ray or box walk entered would be closed
// to the next one.
void RayCaster::resetStart(const RayStackEntry& entry) {
    m_stackDepth = 1;
    m_stack[0] = entry;
    std::memset(m_visitedCells, 0, 4 * wordsForBits(m_totalCells));
}

// The direction runs from the camera to the far plane and is not normalised, so parameter 1 lies
// on that plane, where m_pixelMargin was measured. It must not have zero length, as its squared
// length is divided by.
void RayCaster::setRay(const Vector3& direction) {
    m_rayDir = direction;
    // A zero component gives an infinite reciprocal, which clipRayToBox never multiplies.
    for (u32 k = 0; k < 3; ++k) {
        m_rayInvDir[k] = direction[k] != 0.0f ? 1.0f / direction[k] : kMaxRayParameter;
    }
    m_rayInvLengthSq = 1.0f / direction.lengthSquared();
}

// Slab test against a box widened by the ray's footprint at the box's far corner. With position 0,
// direction (10, 0, 0), a box from 4 to 5 in x and a margin of 2, the corner lies at s = 0.5, the
// box grows by 1 to 3..6, and the ray is inside from 0.3 to 0.6. On input tEnter is the earliest
// parameter allowed, so a portal is not entered before the cell that holds it.
bool RayCaster::clipRayToBox(const Vector3& min, const Vector3& max, f32& tEnter, f32& tExit) const {
    Vector3 farCorner;
    for (u32 k = 0; k < 3; ++k) {
        farCorner[k] = m_rayDir[k] >= 0.0f ? max[k] : min[k];
    }
    f32 s = dot(m_rayDir, farCorner - m_position) * m_rayInvLengthSq;
    // A box wholly behind the camera gets no growth instead of a negative one.
    s = s > 0.0f ? s : 0.0f;
    f32 enter = tEnter, exit = kMaxRayParameter;
    bool withinParallelSlabs = true;
    for (u32 k = 0; k < 3; ++k) {
        const f32 grow = m_pixelMargin[k] * s;
        const f32 lo = min[k] - grow, hi = max[k] + grow;
        if (m_rayDir[k] == 0.0f) {
            // Parallel to this slab: inside it everywhere or nowhere.
            withinParallelSlabs = withinParallelSlabs && lo <= m_position[k] && m_position[k] <= hi;
            continue;
        }
        f32 t1 = (lo - m_position[k]) * m_rayInvDir[k];
        f32 t2 = (hi - m_position[k]) * m_rayInvDir[k];
        // A negative direction component meets the high side first, so the two parameters change
        // places.
        if (t1 > t2) {
            const f32 swap = t1;
            t1 = t2;
            t2 = swap;
        }
        enter = t1 > enter ? t1 : enter;
        exit = t2 < exit ? t2 : exit;
    }
    // Both results are written on a miss too: traverseRay() ignores the return value for cell
    // bounds and still reads tExit.
    tEnter = enter;
    tExit = exit;
    return withinParallelSlabs && enter <= exit;
}

// Pops cells until the stack is empty: onCell(context, entry, node) sees each cell entered
// for the first time and ends the walk by returning true; crosses(context, portal, t)
// decides a non-gate portal that passed the facing, slot, gate and visited tests, setting
// the parameter at which its target is entered (the current cell's on input).
template <typename OnCell, typename Crosses>
bool RayCaster::walk(OnCell onCell, Crosses crosses) {
    CellTraversalContext& cells = m_cells;
    bool found = false;
    while (m_stackDepth > 0 && !found) {
        // Taken as a copy, because the pushes below reuse the popped slot while e.t is still
        // needed.
        const RayStackEntry e = m_stack[--m_stackDepth];
        const PortalHeapEntry entry = cellEntry(e);
        cells.enterTile(entry);
        TraversalNode node;
        // Two portals can push the same cell before it is entered; the later entry is dropped
        // here.
        if (!cells.enterCell(entry, node)) {
            continue;
        }
        if (onCell(cells, entry, node)) {
            found = true;
            break;
        }
        for (u32 k = 0; k < node.portals.count; ++k) {
            const Portal portal = Portal::read(node.portals.element(k));
            // Gates skip both the facing test and the crossing test, and their target keeps the
            // parameter of the current cell.
            if (!portal.isGate() && !cells.camera().facingPasses(portal)) {
                continue;
            }
            PortalHeapEntry target;
            if (!cells.portalTarget(portal, target)) {
                continue;
            }
            f32 t = e.t;
            if (!portal.isGate() && !crosses(cells, portal, t)) {
                continue;
            }
            // The walk goes on with the cells already stacked, so the result may be short. The
            // flag makes execute() return ERROR_CAPACITY and boxReachability() list the box.
            if (m_stackDepth == kStackSize) {
                m_stackFull = true; // the ray cannot follow this portal
                continue;
            }
            m_stack[m_stackDepth++] = {t, target.tile, target.local, target.global};
        }
    }
    m_broken = m_broken || cells.isBroken();
    return found;
}

void RayCaster::testObjects(const ArrayView& list, IndexList* objects) {
    for (u32 k = 0; k < list.count; ++k) {
        const u32 object = list.word(k);
        // The done bits cover only m_objectCount objects, so a larger index must not reach
        // testBit(); it counts as broken data.
        if (object >= m_objectCount) {
            m_broken = true;
            continue;
        }
        if (testBit(m_objectDone, object)) {
            continue;
        }
        if (m_objectBounds.isPresent()) {
            const ObjectBounds bounds = ObjectBounds::read(m_objectBounds, object);
            // Starts from 0 and not from the cell's parameter, since an object may reach out of
            // the cell that lists it. An object that fails is not marked, so a later ray can still
            // accept it.
            f32 tEnter = 0.0f, tExit;
            if (!clipRayToBox(bounds.min.xyz(), bounds.max.xyz(), tEnter, tExit) ||
                !m_frustum->testBox(bounds.min, bounds.max)) {
                continue;
            }
        }
        // Without bounds there is nothing to test: every object of a reached cell is seen.
        setBit(m_objectDone, object);
        if (objects->append(object) < 0) {
            m_listFull = true;
        }
    }
}

void RayCaster::traverseRay(IndexList* objects) {
    walk(
        [&](const CellTraversalContext& cells, const PortalHeapEntry& entry, const TraversalNode& node) {
            if (objects != nullptr) {
                testObjects(node.objects, objects);
            }
            Vector3 min, max;
            cells.getCellBounds(entry, min, max);
            f32 tEnter = 0.0f, tExit;
            clipRayToBox(min, max, tEnter, tExit);
            // Keeps the farthest exit of the cells entered, which drawRay() uses as the ray's
            // length.
            m_rayReach = tExit > m_rayReach ? tExit : m_rayReach;
            return false;
        },
        [&](const CellTraversalContext& cells, const Portal& portal, f32& t) {
            Vector3 a, b;
            portal.decodeRect(cells.quantizationMin(), cells.quantizationMax(), a, b);
            f32 tExit;
            // The decoded corners are sorted per axis because clipRayToBox() needs min below max.
            // On a hit t becomes the parameter stored with the target cell.
            return clipRayToBox(minimum(a, b), maximum(a, b), t, tExit);
        });
}

void RayCaster::drawRay() {
    const Vector3 reach = m_rayDir * m_rayReach;
    const Vector3 h = m_position + reach;
    // The steps are measured at parameter 1, so scaling by the reach gives the footprint at the
    // ray's end.
    const Vector3 a = m_pixelStepA * m_rayReach, b = m_pixelStepB * m_rayReach;
    m_query.drawLine(m_position, h, kRayColour, Query::DEBUG_COVERAGE);
    m_query.drawQuad(h + a, h + b, h - a, h - b, kRayFootprintColour, Query::DEBUG_COVERAGE);
}

// Appends to the list without clearing it and only adds cluster bits. After an error the list may
// hold part of the answer, so queryVisibility() restarts it.
i32 RayCaster::execute(IndexList* objects, const u32* objectMask, u32* clusterBits) {
    if (m_frustum == nullptr) {
        return ERROR_UNSUPPORTED; // the rays are cast through a frustum
    }
    if (!isReady()) {
        return ERROR_CAPACITY;
    }
    RayStackEntry start;
    const i32 located = locateStart(start);
    if (located != ERROR_OK) {
        return located;
    }
    const u32 words = wordsForBits(m_objectCount);
    for (u32 w = 0; w < words; ++w) {
        // Objects outside the mask start as done: a mask of 0101 sets done bits 1 and 3, so only
        // objects 0 and 2 can be listed. Without a mask nothing is done yet.
        m_objectDone[w] = objectMask != nullptr ? ~objectMask[w] : 0u;
    }
    const bool drawing = m_query.isDrawing(Query::DEBUG_COVERAGE);
    // Once a ray has failed the caller falls back, so the others need not be cast.
    for (u32 j = 0; j < kGridSize && !fail(); ++j) {
        // Rays pass through the centres of the grid cells in a range from -1 to 1: with a step of
        // 1/4, row 0 lies at -0.75 and row 3 at 0.75.
        const f32 y = (f32(j) + 0.5f) * kGridStep * 2.0f - 1.0f;
        for (u32 i = 0; i < kGridSize && !fail(); ++i) {
            const f32 x = (f32(i) + 0.5f) * kGridStep * 2.0f - 1.0f;
            setRay(farPoint(x, y) - m_position);
            m_rayReach = 0.0f;
            resetStart(start);
            traverseRay(objects);
            if (clusterBits != nullptr) {
                // Has to happen for each ray, because resetStart() clears the visited cells before
                // the next.
                m_query.cellBitsToClusterBits(clusterBits, m_visitedCells);
            }
            if (drawing) {
                drawRay();
            }
        }
    }
    // Unreadable data is reported ahead of a full list or stack when both occurred.
    if (m_broken) {
        return ERROR_TILE_MISSING;
    }
    return m_listFull || m_stackFull ? ERROR_CAPACITY : ERROR_OK;
}

bool RayCaster::boxReachable(const Box& startBox, const Box& targetBox) {
    Vector4 hull[kMaxHullPlanes];
    i32 hullCount = 0;
    // The planes enclose the start box and the target box. A portal is followed only if its
    // rectangle passes against them, which keeps the walk in the space between the two.
    hullPlanes(startBox, targetBox, hull, hullCount);
    // Every cell entered is tested, not only the first of each tile: a target in a later
    // cell of a tile is reached too.
    return walk(
        [&](const CellTraversalContext&, const PortalHeapEntry& entry, const TraversalNode&) {
            const TomeTile* tile = m_query.getTile(static_cast<u32>(entry.tile));
            return tile != nullptr && boxTouchesCell(*tile, static_cast<u32>(entry.local), targetBox);
        },
        [&](const CellTraversalContext& cells, const Portal& portal, f32&) {
            Vector3 a, b;
            portal.decodeRect(cells.quantizationMin(), cells.quantizationMax(), a, b);
            return boxInsidePlanes(Box(minimum(a, b), maximum(a, b)), hull, hullCount);
        });
}

i32 RayCaster::boxReachability(IndexList& list, const QueryBox* boxes, i32 count, bool testFrustum) {
    if (!isReady()) {
        return ERROR_CAPACITY;
    }
    const Vector3 margin(kStartBoxMargin, kStartBoxMargin, kStartBoxMargin);
    const Box startBox(m_position - margin, m_position + margin);
    RayStackEntry start;
    const i32 located = locateStart(start);
    // With no boxes to test, the answer is the successful result of locating the start cell.
    if (located != ERROR_OK || count < 1) {
        return located;
    }
    const TomeData& data = *m_query.getData();
    const Vector3 dataMin = data.getMin(), dataMax = data.getMax();
    bool full = false;
    for (i32 i = 0; i < count; ++i) {
        const Box box(Vector3(boxes[i].min), Vector3(boxes[i].max));
        if (testFrustum && m_frustum != nullptr &&
            !m_frustum->testBox(Vector4(box.min, 1.0f), Vector4(box.max, 1.0f))) {
            continue;
        }
        // A box that is not wholly inside the data's bounds stays listed without a walk, since the
        // cells cannot decide about the part outside.
        bool listed = true;
        if (insideBox(box, dataMin, dataMax)) {
            resetStart(start);
            // The flags are cleared for each box, so that a full stack on one walk does not list
            // the boxes after it.
            m_stackFull = m_broken = false;
            // A walk that had to leave portals out, or met data it cannot read, lists the box.
            listed = boxReachable(startBox, box) || m_stackFull || m_broken || m_cells.isBroken();
        }
        // The index into boxes is what gets listed. A full list does not stop the loop but turns
        // the result into ERROR_CAPACITY.
        if (listed && list.append(static_cast<u32>(i)) < 0) {
            full = true;
        }
    }
    return full ? ERROR_CAPACITY : ERROR_OK;
}

} // namespace Kavro::Runtime
