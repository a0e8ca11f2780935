/*
 * Draws selected leaves of a tile by walking its whole box and testing each leaf the walk stops
 * at. Both walkers start the walk in their constructor and keep the outcome in m_ready; run then
 * consumes it through next, so an object draws once. They differ in the leaf test, by cell or by
 * PVS group, and PvsGroupLines supplies its own visit.
 */
#include "kavroCellVisualizer.hpp"

namespace Kavro::Runtime {

namespace {

// Starts a walk over the whole tree of the tile, from its box.
bool initOverTile(BSPTraversal& walk, const TomeTile& tile) {
    // Named copies keep the corner data alive while init reads it through pointers.
    const Vector3 min = tile.getMin(), max = tile.getMax();
    return walk.init(tile.getTree(), min.data(), max.data(), nullptr, nullptr, BSPTraversal::kUseDefaultDepth);
}

bool isLeaf(const BSPNode& node) { return node.code == kLeafCode; }

Vector3 nodeMin(const BSPNode& node) { return Vector3(node.min); }
Vector3 nodeMax(const BSPNode& node) { return Vector3(node.max); }

} // namespace

CellVisualizer::CellVisualizer(Query& query, const TomeTile& tile, i32 cell)
    : m_query(query), m_tile(tile), m_groupMap(tile.getPvsGroupMapView(tile.getLeafCount())), m_cell(cell),
      m_ready(initOverTile(*this, tile)) {}

void CellVisualizer::run() {
    if (!m_ready)
        return;
    BSPNode node;
    while (next(node)) {
        // The walk can also stop at an inner node at the depth limit, which has no leaf index to
        // look up.
        if (!isLeaf(node))
            continue;
        i32 cells[2];
        const i32 n = m_tile.getLeafCells(leafIndexOf(m_tree, node.node), cells);
        for (i32 k = 0; k < n; ++k) {
            if (cells[k] == m_cell) {
                m_query.drawBox(nodeMin(node), nodeMax(node), kLeafBoxColour, Query::DEBUG_LEAF_BOXES);
                // Stops after one box, even if both entries name the cell.
                break;
            }
        }
    }
}

PvsGroupLines::PvsGroupLines(Query& query, const TomeTile& tile, i32 group)
    : m_query(query), m_tile(tile), m_groupMap(tile.getPvsGroupMapView(tile.getLeafCount())), m_group(group),
      m_ready(initOverTile(*this, tile)) {}

u32 PvsGroupLines::visit(const BSPNode&, const f32&) { return kVisitBoth; }

void PvsGroupLines::run() {
    // Without a group map no leaf can be matched, so nothing is drawn.
    if (!m_ready || !m_groupMap.isPresent())
        return;
    BSPNode node;
    while (next(node)) {
        if (isLeaf(node) && m_tile.getLeafPvsGroup(m_groupMap, leafIndexOf(m_tree, node.node)) == m_group)
            m_query.drawBox(nodeMin(node), nodeMax(node), kLeafBoxColour, Query::DEBUG_LEAF_BOXES);
    }
}

} // namespace Kavro::Runtime
