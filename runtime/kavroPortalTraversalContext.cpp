/*
 * Turns the entries of a portal walk into portals and objects to examine, and portals into further
 * entries, over the cells of tiles or the clusters of the whole space. For cells, enterTile has to
 * run before enterCell, getCellBounds and the facing test, because it loads the tile, its
 * quantisation box and the quantised camera they read. The entry's global index is its bit in the
 * visited array: portalTarget only tests it, enterCell sets it. Unreadable data sets m_broken,
 * which nothing here clears, so a false return has to be told apart from a plain skip through
 * isBroken.
 */
#include "kavroPortalTraversalContext.hpp"

#include "kavroBitRange.hpp"

#include <cmath>

namespace Kavro::Runtime {

namespace {

// Far beyond any 16-bit plane position, so a clamped value keeps its side.
constexpr f64 kQuantizedLimit = 1e12;

} // namespace

// In a box from 0 to 10, a camera at 2.5 gives 2.5 x 6553.5 = 16383.75, stored as 16383. One at -1
// gives -6553, which no plane can hold but which still compares correctly with them.
void QuantizedCamera::set(const Vector3& camera, const Vector3& min, const Vector3& max) {
    for (u32 a = 0; a < 3; ++a) {
        // On a flat axis the scale is infinite: a camera exactly at min gives 0 x infinity, which
        // is not a number, while one beside it gives an infinity that the clamp below brings back
        // to a finite value with the same sign.
        const f64 v = (f64(camera[a]) - f64(min[a])) * (65535.0 / (f64(max[a]) - f64(min[a])));
        unknown[a] = std::isnan(v);
        // Converting a double that is not a number or does not fit to i64 is undefined, so both
        // cases are replaced before the cast.
        const f64 t = unknown[a] ? 0.0 : std::trunc(v < -kQuantizedLimit ? -kQuantizedLimit : v > kQuantizedLimit ? kQuantizedLimit : v);
        q[a] = static_cast<i64>(t);
    }
}

bool QuantizedCamera::facingPasses(const Portal& portal) const {
    // Axis 3 is read as 2, as the projection does.
    const u32 axis = portal.getAxis() > 2 ? 2 : portal.getAxis();
    if (unknown[axis]) {
        return true;
    }
    const i64 plane = portal.getPlane();
    // Truncation makes this a band one step wide: a camera at 100.9 is stored as 100 and counts as
    // lying on plane 100.
    if (plane == q[axis]) {
        return true;
    }
    // With facing 0 the camera must be above the plane: for plane 100, a stored 101 passes and 99
    // does not. Other facings reverse this.
    return portal.getFacing() == 0 ? plane < q[axis] : plane > q[axis];
}

// Writes out only when it returns ERROR_OK.
i32 locateStartCell(Query& query, const Vector3& position, PortalHeapEntry& out) {
    CellLocation location;
    query.findCell(location, position.data());
    const TomeTile* tile = location.isValid() ? query.getTile(location.tile) : nullptr;
    if (tile == nullptr) {
        return ERROR_OUTSIDE;
    }
    if (!tile->getCellRecordsView().isPresent()) {
        return ERROR_EMPTY;
    }
    out.tile = static_cast<i32>(location.tile);
    out.local = static_cast<i32>(location.cell);
    // location.cell counts within the tile, so the tile's first global cell is added: cell 3 of a
    // tile that starts at 40 becomes 43.
    out.global = static_cast<i32>(query.getData()->getFirstCell(tile->getId(), static_cast<u32>(tile->getSlot())) +
                                  location.cell);
    return ERROR_OK;
}

TraversalContext::TraversalContext(Query& query, u32* visited, u32 visitedBits)
    : m_query(query), m_data(*query.getData()), m_visited(visited), m_visitedBits(visitedBits) {}

bool TraversalContext::markVisited(u32 i) {
    // The range test has to come before the bit is touched, as i may come from damaged data.
    if (i >= m_visitedBits) {
        m_broken = true;
        return false;
    }
    if (testBit(m_visited, i)) {
        return false;
    }
    setBit(m_visited, i);
    return true;
}

bool TraversalContext::slotAndGatePass(const Portal& portal) const {
    // A slot check decides alone: such a portal never reaches the gate test, and it is closed
    // while its target tile is missing.
    if (portal.hasSlotCheck()) {
        const TomeTile* tile = m_query.getTile(portal.getTargetTile());
        return tile != nullptr && tile->getSlot() == static_cast<i32>(portal.getTargetSlot());
    }
    // Without a gate array from the caller, gates count as open.
    const u32* gates = m_query.getGateBits();
    if (portal.isGate() && gates != nullptr) {
        // A gate the data does not count has no bit in the caller's array: it stays open.
        const u32 gate = portal.getGateIndex();
        return gate >= m_data.getGateCount() || testBit(gates, gate);
    }
    return true;
}

CellTraversalContext::CellTraversalContext(Query& query, const Vector3& position, u32* visited, u32 visitedBits)
    : TraversalContext(query, visited, visitedBits), m_firstCell(m_data.getFirstCellView()) {
    m_position = position;
}

void CellTraversalContext::enterTile(const PortalHeapEntry& entry) {
    if (entry.tile == m_tileIndex) {
        return;
    }
    // Stored before the null test, so further entries of a missing tile return early with m_tile
    // still null, and enterCell reports them as broken.
    m_tileIndex = entry.tile;
    m_tile = m_query.getTile(static_cast<u32>(entry.tile));
    if (m_tile == nullptr) {
        return;
    }
    m_quantizationMin = m_tile->getMin();
    m_quantizationMax = m_tile->getMax();
    m_dequantizer = Dequantizer(m_quantizationMin, m_quantizationMax);
    m_camera.set(m_position, m_quantizationMin, m_quantizationMax);
}

bool CellTraversalContext::enterCell(const PortalHeapEntry& entry, TraversalNode& node) {
    // The cast turns a negative local index into a huge one, so one comparison covers both ends.
    // It precedes markVisited so that an unreadable entry sets no bit.
    if (m_tile == nullptr || static_cast<u32>(entry.local) >= m_tile->getCellCount()) {
        m_broken = true;
        return false;
    }
    // Several portals may propose the same cell before it is entered; the later entries end here.
    if (!markVisited(static_cast<u32>(entry.global))) {
        return false;
    }
    const RecordRanges record = m_tile->getCellRecord(static_cast<u32>(entry.local));
    node.portals = m_tile->getCellPortalsView(record);
    node.objects = m_tile->getCellObjectsView(record);
    // Only cells really entered count. limitReached compares with >, so it turns true at the 201st
    // cell.
    ++m_cellsEntered;
    return true;
}

void CellTraversalContext::getCellBounds(const PortalHeapEntry& entry, Vector3& min, Vector3& max) const {
    min = m_quantizationMin;
    max = m_quantizationMax;
    if (m_tile != nullptr && m_data.getDataVersion() >= 5) {
        // Without quantised boxes the tile's box stands in: an empty box would put every
        // box of the space behind the cell and drop them.
        m_tile->decodeQuantizedBox(static_cast<u32>(entry.local), min, max);
    }
}

bool CellTraversalContext::portalTarget(const Portal& portal, PortalHeapEntry& target) {
    if (!slotAndGatePass(portal)) {
        return false;
    }
    const u32 tile = portal.getTargetTile();
    // Widened so that tile 0xFFFFFFFF does not wrap to 0 and pass. The word after the tile's must
    // exist as well: a table of 5 words accepts tiles 0 to 3.
    if (u64(tile) + 1 >= m_firstCell.count) {
        m_broken = true;
        return false;
    }
    target.tile = static_cast<i32>(tile);
    target.local = static_cast<i32>(portal.getTargetLocal());
    target.global = static_cast<i32>(m_firstCell.word(tile) + portal.getTargetLocal());
    if (static_cast<u32>(target.global) >= m_visitedBits) {
        m_broken = true;
        return false;
    }
    // The bit is only read here. Setting it would make enterCell refuse the very entry this call
    // hands out.
    return !testBit(m_visited, static_cast<u32>(target.global));
}

ClusterTraversalContext::ClusterTraversalContext(Query& query, const Vector3& position, u32* visited,
                                                 u32 visitedBits)
    : TraversalContext(query, visited, visitedBits), m_firstCluster(m_data.getFirstClusterView()) {
    m_position = position;
    // The cluster portals are quantised in one box, the whole space's, so camera and dequantizer
    // are set once and enterTile has nothing to do.
    m_quantizationMin = m_data.getMin();
    m_quantizationMax = m_data.getMax();
    m_dequantizer = Dequantizer(m_quantizationMin, m_quantizationMax);
    m_camera.set(position, m_quantizationMin, m_quantizationMax);
}

bool ClusterTraversalContext::enterCell(const PortalHeapEntry& entry, TraversalNode& node) {
    // Also the range check for entry.global, so it has to stay ahead of the record lookup.
    if (!markVisited(static_cast<u32>(entry.global))) {
        return false;
    }
    const RecordRanges record = m_data.getClusterRecord(static_cast<u32>(entry.global));
    node.portals = m_data.getClusterPortalsView(record);
    node.objects = m_data.getClusterObjectsView(record);
    return true;
}

void ClusterTraversalContext::getCellBounds(const PortalHeapEntry& entry, Vector3& min, Vector3& max) const {
    const TomeTile* tile = m_query.getTile(static_cast<u32>(entry.tile));
    min = tile != nullptr ? tile->getMin() : m_data.getMin();
    max = tile != nullptr ? tile->getMax() : m_data.getMax();
}

bool ClusterTraversalContext::portalTarget(const Portal& portal, PortalHeapEntry& target) {
    if (!slotAndGatePass(portal)) {
        return false;
    }
    // The first-cluster table is indexed by this mapped index, while target.tile keeps the
    // portal's own tile index, the kind that getCellBounds passes to getTile.
    const u32 stored = m_data.mapTileIndex(portal.getTargetTile(), portal.getTargetSlot());
    if (u64(stored) + 1 >= m_firstCluster.count) {
        m_broken = true;
        return false;
    }
    target.tile = static_cast<i32>(portal.getTargetTile());
    target.local = static_cast<i32>(portal.getTargetLocal());
    target.global = static_cast<i32>(m_firstCluster.word(stored) + portal.getTargetLocal());
    if (static_cast<u32>(target.global) >= m_visitedBits) {
        m_broken = true;
        return false;
    }
    return !testBit(m_visited, static_cast<u32>(target.global));
}

} // namespace Kavro::Runtime
