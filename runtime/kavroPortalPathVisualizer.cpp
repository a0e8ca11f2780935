/*
 * Searches the portal graph depth first from the cell holding the viewpoint to cells that
 * reference the object, and draws the portals of the path it keeps. The constructor finds the
 * start cell and takes the visited bits; without both, visualizeObject returns -1. The stack
 * serves two ends: entries flagged kExpanded form the current path, the others wait to be
 * searched. collectPath reads the path from it, and drawPath draws the one kept at the end.
 */
#include "kavroPortalPathVisualizer.hpp"

#include "kavroBitRange.hpp"
#include "kavroBoxFaces.hpp"
#include "kavroObjectBounds.hpp"
#include "kavroSimdFrustum.hpp"

#include <cstring>

namespace Kavro::Runtime {

namespace {

// Taken off at both ends, so the drawn box has 98 % of the cell's size on each axis.
constexpr f32 kStartCellShrink = 0.01f;

// Faces count as inside, so a point on a shared face lies in both cells and the constructor takes
// the first. A NaN coordinate lies in none.
bool holdsPoint(const Box& box, const Vector3& p) {
    for (u32 k = 0; k < 3; ++k)
        if (!(box.min[k] <= p[k] && p[k] <= box.max[k]))
            return false;
    return true;
}

} // namespace

PortalPathVisualizer::PortalPathVisualizer(const Tome* tome, Query& query, const Vector3& point,
                                           const SimdFrustum* frustum)
    : m_tome(tome), m_query(query), m_point(point), m_frustum(frustum) {
    if (tome == nullptr || !m_graph.read(*tome))
        return;
    for (u32 c = 0; c < m_graph.getCellCount() && m_startCell < 0; ++c)
        if (holdsPoint(m_graph.getCell(c).box, point))
            m_startCell = static_cast<i32>(c);
    if (m_startCell < 0)
        return;
    m_visited = static_cast<u32*>(query.allocate(4 * wordsForBits(m_graph.getCellCount()), false));
    if (m_visited == nullptr) {
        m_startCell = -1; // no room to search: nothing is drawn
        return;
    }
    m_startBox = m_graph.getCell(static_cast<u32>(m_startCell)).box;
    const Vector3 inset = (m_startBox.max - m_startBox.min) * kStartCellShrink;
    query.drawBox(m_startBox.min + inset, m_startBox.max - inset, kStartCellColour, Query::DEBUG_CELL_BOXES);
}

PortalPathVisualizer::~PortalPathVisualizer() {
    if (m_visited != nullptr)
        m_query.release(m_visited);
}

bool PortalPathVisualizer::holdsObject(const PortalGraphCell& cell, u32 object) const {
    for (u32 r = 0; r < cell.referenceCount; ++r)
        if (m_graph.getReference(cell.firstReference + r) == object)
            return true;
    return false;
}

// Facing 0 is crossed from the larger side to the smaller. With the plane at 5, a start box from 4
// to 8 and an object from 1 to 3 pass, as 8 > 5 and 1 < 5. The rectangle is then tested against
// the hull planes of the two boxes, which visualizeObject must have set beforehand.
bool PortalPathVisualizer::portalTaken(const PortalGraphPortal& portal) const {
    if (!portal.hasGeometry())
        return true;
    // The start cell must reach the side the portal is crossed from, the object the other.
    const u32 a = portal.getAxis();
    const bool sides = portal.getFacing() == 0 ? m_startBox.max[a] > portal.plane && m_objectBox.min[a] < portal.plane
                                               : m_startBox.min[a] < portal.plane && m_objectBox.max[a] > portal.plane;
    return sides && boxInsidePlanes(portal.getRect(), m_hull, m_hullCount);
}

// Reads the path off the stack by skipping unflagged entries. If cell 0 pushed 1 and 2, and 2
// pushed 3, the stack is 0, 1, 2, 3 with 1 unflagged: the path is 0, 2, 3, which makes two steps.
void PortalPathVisualizer::collectPath() {
    u32 cells = 0;
    for (u32 i = 0; i < m_stackDepth; ++i)
        cells += (m_stack[i] & kExpanded) ? 1 : 0;
    // The caller flags the top entry before the call, so cells is at least 1 and this cannot wrap.
    const u32 steps = cells - 1;
    // The steps are weighed against the number of portals stored for the kept path; on a tie the
    // earlier path stays.
    if (m_pathCount != kNoPath && steps >= m_pathCount)
        return;
    m_pathCount = 0;
    u32 previous = kNoPath;
    // Each turn stores at most one portal, so the kPathSize test keeps storeStep inside m_path.
    for (u32 i = 0; i < m_stackDepth && m_pathCount < kPathSize; ++i) {
        if (!(m_stack[i] & kExpanded))
            continue;
        const u32 cell = m_stack[i] & ~kExpanded;
        if (previous != kNoPath)
            storeStep(previous, cell);
        previous = cell;
    }
}

// The first portal of from that leads to to, when it has geometry to draw.
void PortalPathVisualizer::storeStep(u32 from, u32 to) {
    const PortalGraphCell cell = m_graph.getCell(from);
    for (u32 p = 0; p < cell.portalCount; ++p) {
        const u32 index = cell.firstPortal + p;
        const PortalGraphPortal portal = m_graph.getPortal(index);
        if (portal.getTarget() != to)
            continue;
        if (portal.hasGeometry())
            m_path[m_pathCount++] = index;
        return;
    }
}

// The line runs from the viewpoint through the portal centres and ends at the last of them, not at
// the object.
void PortalPathVisualizer::drawPath() const {
    Vector3 previous = m_point;
    for (u32 i = 0; i < m_pathCount; ++i) {
        const PortalGraphPortal portal = m_graph.getPortal(m_path[i]);
        const Box rect = portal.getRect();
        Vector3 corners[4];
        getBoxFaceCorners(rect, portal.getAxis(), corners);
        m_query.drawQuad(corners[0], corners[1], corners[2], corners[3], kPortalQuadColour, Query::DEBUG_PORTALS);
        const Vector3 centre = (rect.min + rect.max) * 0.5f;
        m_query.drawLine(previous, centre, kPathLineColour, Query::DEBUG_COVERAGE);
        previous = centre;
    }
}

// Returns -1 when the search cannot start or the object fails the frustum test, 0 when no path is
// found or none of its portals has geometry, and otherwise the number of portals drawn.
i32 PortalPathVisualizer::visualizeObject(i32 object) {
    const TomeData& data = *m_query.getData();
    const ArrayView bounds = data.getObjectBoundsView();
    if (m_startCell < 0 || object < 0 || static_cast<u32>(object) >= data.getObjectCount() || !bounds.isPresent())
        return -1;
    const ObjectBounds box = ObjectBounds::read(bounds, static_cast<u32>(object));
    if (m_frustum != nullptr && !m_frustum->testBox(box.min, box.max))
        return -1;
    m_objectBox = Box(box.min.xyz(), box.max.xyz());
    m_query.drawBox(m_objectBox.min, m_objectBox.max, kPathObjectColour, Query::DEBUG_OBJECT_BOXES);

    // Cleared on each call, so that one object's search does not hide cells from the next.
    std::memset(m_visited, 0, 4 * wordsForBits(m_graph.getCellCount()));
    setBit(m_visited, static_cast<u32>(m_startCell));
    m_hullCount = 0;
    hullPlanes(m_startBox, m_objectBox, m_hull, m_hullCount);
    m_pathCount = kNoPath;
    m_stack[0] = static_cast<u32>(m_startCell);
    m_stackDepth = 1;
    while (m_stackDepth > 0) {
        u32& top = m_stack[m_stackDepth - 1];
        // A flagged cell on top again means that all it pushed has been searched, so it leaves the
        // path.
        if (top & kExpanded) {
            --m_stackDepth;
            continue;
        }
        top |= kExpanded;
        const PortalGraphCell cell = m_graph.getCell(top & ~kExpanded);
        if (holdsObject(cell, static_cast<u32>(object)))
            collectPath();
        for (u32 p = 0; p < cell.portalCount; ++p) {
            const PortalGraphPortal portal = m_graph.getPortal(cell.firstPortal + p);
            const u32 target = portal.getTarget();
            // A full stack (sections past 4,095 cells) leaves the rest unsearched.
            if (testBit(m_visited, target) || m_stackDepth == kStackSize || !portalTaken(portal))
                continue;
            // Marked when pushed, so a cell enters the stack at most once and is searched only
            // along the route that reached it first.
            setBit(m_visited, target);
            m_stack[m_stackDepth++] = target;
        }
    }
    if (m_pathCount == kNoPath)
        return 0;
    drawPath();
    return static_cast<i32>(m_pathCount);
}

} // namespace Kavro::Runtime
