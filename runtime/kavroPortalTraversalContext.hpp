// The portal culler's two graphs, walked by one pass: cells of the tiles (with their
// tile-local boxes and quantisation) and the coarser clusters of the whole space. Each
// context turns a frontier entry into the portals and objects to examine, and a portal
// into the entry it leads to. Views only; they own nothing.
#pragma once

#include "kavroDequantizer.hpp"
#include "kavroPortalHeap.hpp"
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

// The camera quantised in a box, as the portal planes are: trunc((p - min) x 65535 /
// (max - min)) in double precision, not clamped. An axis whose value is not a number (a
// flat box) passes every facing test.
struct QuantizedCamera {
    i64 q[3] = {0, 0, 0};
    bool unknown[3] = {false, false, false};

    void set(const Vector3& camera, const Vector3& min, const Vector3& max);
    // A non-gate portal is crossed only from the side it faces; a camera on its plane
    // crosses it either way.
    bool facingPasses(const Portal& portal) const;
};

// The cell holding a camera as a walk's first entry (tile index, local and global cell):
// ERROR_OUTSIDE when it lies in no cell, ERROR_EMPTY when its tile has no cell records.
i32 locateStartCell(Query& query, const Vector3& position, PortalHeapEntry& out);

// What the walk needs of the node an entry stands for.
struct TraversalNode {
    ArrayView portals; // 16-byte Portal records
    ArrayView objects; // u32 object indices
};

class TraversalContext {
public:
    TraversalContext(Query& query, u32* visited, u32 visitedBits);

    // False when entry leads nowhere the walk can read (a missing tile, an index past the
    // data): the culler then fails open.
    bool isBroken() const { return m_broken; }

    Query& query() const { return m_query; }
    const Dequantizer& dequantizer() const { return m_dequantizer; }
    const QuantizedCamera& camera() const { return m_camera; }
    // The box the current portals are quantised in.
    const Vector3& quantizationMin() const { return m_quantizationMin; }
    const Vector3& quantizationMax() const { return m_quantizationMax; }

protected:
    // Tests and sets bit i of visited; true when it was clear.
    bool markVisited(u32 i);
    // The slot and gate checks of a portal, without the facing test.
    bool slotAndGatePass(const Portal& portal) const;

    Query& m_query;
    const TomeData& m_data;
    u32* m_visited;
    u32 m_visitedBits;
    Dequantizer m_dequantizer;
    QuantizedCamera m_camera;
    Vector3 m_position;
    Vector3 m_quantizationMin, m_quantizationMax;
    bool m_broken = false;
};

class CellTraversalContext : public TraversalContext {
public:
    static constexpr i32 kCellLimit = 200;

    CellTraversalContext(Query& query, const Vector3& position, u32* visited, u32 visitedBits);

    // Loads the entry's tile when it differs from the current one.
    void enterTile(const PortalHeapEntry& entry);
    // Marks the entry's cell visited and selects its portals and objects; false when it
    // was visited already (or cannot be read).
    bool enterCell(const PortalHeapEntry& entry, TraversalNode& node);
    // The cell's box: its quantised box when the tile has them, else the tile's box.
    void getCellBounds(const PortalHeapEntry& entry, Vector3& min, Vector3& max) const;
    // The slot and gate checks and the target; false when the portal is not crossed.
    bool portalTarget(const Portal& portal, PortalHeapEntry& target);

    bool limitReached() const { return m_cellsEntered > kCellLimit; }
    i32 cellsEntered() const { return m_cellsEntered; }

private:
    i32 m_tileIndex = -1;
    const TomeTile* m_tile = nullptr;
    ArrayView m_firstCell;
    i32 m_cellsEntered = 0;
};

class ClusterTraversalContext : public TraversalContext {
public:
    ClusterTraversalContext(Query& query, const Vector3& position, u32* visited, u32 visitedBits);

    void enterTile(const PortalHeapEntry&) {}
    bool enterCell(const PortalHeapEntry& entry, TraversalNode& node);
    // The box of the entry's tile (the space's box when the tile is missing).
    void getCellBounds(const PortalHeapEntry& entry, Vector3& min, Vector3& max) const;
    bool portalTarget(const Portal& portal, PortalHeapEntry& target);

    bool limitReached() const { return false; }

private:
    ArrayView m_firstCluster;
};

} // namespace Kavro::Runtime
