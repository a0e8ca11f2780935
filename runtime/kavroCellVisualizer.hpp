// Debug drawings of a tile's leaves: those of one cell (CellVisualizer, for the portal
// culler's camera cell) or of one PVS group (PvsGroupLines, for the PVS point query), as
// white boxes under the leaf-box flag. Live on the call stack for one drawing.
#pragma once

#include "kavroBSPTraversal.hpp"
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

class CellVisualizer : public BSPTraversal {
public:
    CellVisualizer(Query& query, const TomeTile& tile, i32 cell);
    void run();

private:
    Query& m_query;
    const TomeTile& m_tile;
    ArrayView m_groupMap;  // kept beside the cell; run does not read it
    i32 m_cell;
    bool m_ready;
};

class PvsGroupLines : public BSPTraversal {
public:
    PvsGroupLines(Query& query, const TomeTile& tile, i32 group);
    void run();

protected:
    u32 visit(const BSPNode& node, const f32& split) override;

private:
    Query& m_query;
    const TomeTile& m_tile;
    ArrayView m_groupMap;
    i32 m_group;
    bool m_ready;
};

inline constexpr Vector4 kLeafBoxColour{1.0f, 1.0f, 1.0f, 1.0f};

} // namespace Kavro::Runtime
