// Debug drawing of the way from a query point to an object through the portal graph of an
// outer Tome block: a depth-first search from the cell holding the point, through portals
// that cut the shaft between that cell and the object, to a cell that references the
// object; the path found with the fewest steps is drawn. Placed in the Query's arena by the
// PVS point query when the query has a debug renderer.
#pragma once

#include "kavroDebugRenderer.hpp"
#include "kavroPortalGraph.hpp"
#include "kavroQuery.hpp"
#include "kavroShaft.hpp"

namespace Kavro::Runtime {

class SimdFrustum;

class PortalPathVisualizer {
public:
    static constexpr u32 kStackSize = 4096;
    static constexpr u32 kPathSize = 4096;

    // Reads the section (none when it is absent or inconsistent), finds the start cell and
    // draws it; takes the visited bits from the query's arena.
    PortalPathVisualizer(const Tome* tome, Query& query, const Vector3& point, const SimdFrustum* frustum);
    // Gives back the visited bits.
    ~PortalPathVisualizer();
    PortalPathVisualizer(const PortalPathVisualizer&) = delete;
    PortalPathVisualizer& operator=(const PortalPathVisualizer&) = delete;

    // The cell holding the point, -1 when none (or without a section).
    i32 getStartCell() const { return m_startCell; }
    // Draws the object's box and its path. The portals drawn (0 for an object of the start
    // cell or one the search does not reach); -1 when nothing was searched: no start cell,
    // an object past the data or without bounds, or outside the frustum.
    i32 visualizeObject(i32 object);

private:
    static constexpr u32 kExpanded = 0x80000000u;
    static constexpr u32 kNoPath = 0xFFFFFFFFu;

    bool holdsObject(const PortalGraphCell& cell, u32 object) const;
    bool portalTaken(const PortalGraphPortal& portal) const;
    // The expanded stack entries are the path's cells: kept when it is the first path, or
    // when it has fewer steps than the best path has portals.
    void collectPath();
    void storeStep(u32 from, u32 to);
    void drawPath() const;

    i32 m_startCell = -1;
    PortalGraphSection m_graph;
    const Tome* m_tome;
    u32 m_stack[kStackSize];
    u32 m_stackDepth = 0;
    u32* m_visited = nullptr;
    u32 m_path[kPathSize];
    u32 m_pathCount = kNoPath;
    Query& m_query;
    Vector3 m_point;
    const SimdFrustum* m_frustum;
    Box m_startBox;
    Box m_objectBox;
    Vector4 m_hull[kMaxHullPlanes];
    i32 m_hullCount = 0;
};

inline constexpr Vector4 kStartCellColour{0.4f, 1.0f, 1.0f, 1.0f};
inline constexpr Vector4 kPathObjectColour{0.1f, 0.0f, 1.2f, 1.0f};
inline constexpr Vector4 kPathLineColour{0.0f, 1.0f, 0.0f, 0.5f};

} // namespace Kavro::Runtime
