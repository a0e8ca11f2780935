// Lookups of the Query over its bound data: tiles, leaves, cells and clusters of points,
// cluster index splitting, cell-to-cluster bits and the global objects.
#include "kavroBSPTraversal.hpp"
#include "kavroBitRange.hpp"
#include "kavroQuery.hpp"
#include "kavroSimdFrustum.hpp"

#include <optional>

namespace Kavro::Runtime {

namespace {
constexpr u32 kNone = ~0u;
} // namespace

// Reads one of two table forms: 32-bit offsets from m_tomeBase, where 0 means no tile, or plain
// pointers, handed on as they are, null included. Only the offset form goes through the remap.
const TomeTile* Query::getTile(u32 tileIndex) const {
    if (tileIndex == kNone || !m_tileTable || !m_tileTable->base || !m_data)
        return nullptr;
    if (m_tileTable->holdsOffsets) {
        // When the counts differ, the tile index has to become the position of the tile's first
        // stored slot. An index past the remap turns into kNone, which the bounds check below
        // rejects.
        if (m_data->getTileCount() != m_data->getStoredTileCount()) {
            ArrayView remap = m_data->getRemapView();
            if (remap.isPresent())
                tileIndex = tileIndex < remap.count ? remap.word(tileIndex) : kNone;
        }
        if (tileIndex >= m_tileTable->count)
            return nullptr;
        u32 offset = loadWord(m_tileTable->base + 4ull * tileIndex);
        return offset ? reinterpret_cast<const TomeTile*>(m_tomeBase + offset) : nullptr;
    }
    if (tileIndex >= m_tileTable->count)
        return nullptr;
    const TomeTile* tile;
    std::memcpy(&tile, m_tileTable->base + sizeof(const TomeTile*) * u64(tileIndex), sizeof(tile));
    return tile;
}

u32 Query::locateLeaf(const TreeView& tree, const Vector3& min, const Vector3& max, const f32 point[3]) {
    BSPNode node{};
    // The walker lives in the arena when it has room, else on the call stack.
    ArenaObject<NodeLocator> placed(*this);
    std::optional<NodeLocator> local;
    NodeLocator& locator = placed ? *placed.get() : local.emplace();
    if (!locator.locate(tree, min.data(), max.data(), point, node))
        return kNone;
    return leafIndexOf(tree, node.node);
}

u32 Query::findTile(const f32 point[3]) {
    if (!m_data)
        return kNone;
    // The leaf index in the top tree serves as the tile index.
    return locateLeaf(m_data->getTopTree(), m_data->getMin(), m_data->getMax(), point);
}

u32 Query::findLeaf(const TomeTile* tile, const f32 point[3]) {
    if (!tile)
        return kNone;
    return locateLeaf(tile->getTree(), tile->getMin(), tile->getMax(), point);
}

void Query::findCell(CellLocation& out, const f32 point[3]) {
    u32 t = findTile(point);
    const TomeTile* tile = getTile(t);
    if (!tile) {
        out = {0, kNone};
        return;
    }
    // A point inside the top-tree leaf but outside a tighter tile box has no leaf: no cell.
    u32 leaf = findLeaf(tile, point);
    out.tile = t;
    out.cell = leaf == kNone ? kNone : u32(tile->getLeafCellForPoint(leaf, Vector3(point)));
}

u32 Query::findCluster(const f32 point[3]) {
    CellLocation location;
    findCell(location, point);
    if (!location.isValid())
        return kNone;
    const TomeTile* tile = getTile(location.tile);
    ArrayView firstCluster = m_data->getFirstClusterView();
    i32 local = tile->findCellCluster(location.cell);
    u32 k = m_data->mapTileIndex(tile->getId(), u32(tile->getSlot()));
    // A tile without clusters, or data without the prefix array, has no cluster to give.
    if (local < 0 || k >= firstCluster.count)
        return kNone;
    // The first cluster of the stored slot plus the local index gives the global one: 40 and 3
    // give 43.
    return firstCluster.word(k) + u32(local);
}

// Inverts the sum made by findCluster(). The scan stops at the first prefix entry above the
// cluster: with entries 0, 5, 9, cluster 6 stops at position 2, giving stored slot 1 and local
// index 1. The last entry is only an end mark, so cluster 9 is refused. Equal entries, from slots
// without clusters, are stepped over.
bool Query::splitClusterIndex(i32 cluster, u32& outTile, u32& outSlot, u32& outLocal) const {
    if (!m_data || cluster < 0)
        return false;
    ArrayView prefix = m_data->getFirstClusterView();
    u32 position = 0;
    while (position < prefix.count && prefix.word(position) <= u32(cluster))
        ++position;
    if (position == 0 || position >= prefix.count)
        return false;
    u32 s = position - 1;
    outLocal = u32(cluster) - prefix.word(s);
    ArrayView remap = m_data->getRemapView();
    if (!remap.isPresent()) {
        outTile = s;
        outSlot = 0;
        return true;
    }
    // The same scan over the remap finds the owning tile: with entries 0, 2 and stored slot 1 it
    // stops at 1, giving tile 0 and slot 1 within it.
    u32 leading = 0;
    while (leading < remap.count && remap.word(leading) <= s)
        ++leading;
    outTile = leading - 1;
    outSlot = leading ? s - remap.word(leading - 1) : s;
    return true;
}

// Bits are only set here, never cleared, so the results of several calls add up, as
// RayCaster::execute() needs for its rays. Both prefix arrays are read at s + 1 and so need an
// entry past the last stored slot.
void Query::cellBitsToClusterBits(u32* clusterBits, const u32* cellBits) const {
    if (!m_data)
        return;
    ArrayView firstCell = m_data->getFirstCellView(), firstCluster = m_data->getFirstClusterView();
    if (!firstCell.isPresent() || !firstCluster.isPresent())
        return;
    ArrayView remap = m_data->getRemapView();
    u32 tiles = m_data->getTileCount(), stored = m_data->getStoredTileCount();
    for (u32 t = 0; t < tiles; ++t) {
        u32 first = remap.isPresent() ? remap.word(t) : t;
        // A tile's slots end where the next tile's begin: with remap 0, 2 and 3 stored slots, tile
        // 0 owns slots 0 and 1, and tile 1 owns slot 2.
        u32 end = remap.isPresent() ? (t + 1 < tiles ? remap.word(t + 1) : stored) : t + 1;
        for (u32 s = first; s < end && s < stored; ++s) {
            u32 c0 = firstCell.word(s), c1 = firstCell.word(s + 1);
            u32 k0 = firstCluster.word(s), k1 = firstCluster.word(s + 1);
            BitRangeClass cls = classifyBitRange(cellBits, c0, c1);
            if (cls == BITS_ALL_SET) {
                setBitRange(clusterBits, k0, k1);
            } else if (cls == BITS_SOME_SET) {
                // With a single cluster in the slot, a set cell can belong to no other, so the
                // tile need not be read.
                if (k1 - k0 == 1) {
                    setBit(clusterBits, k0);
                    continue;
                }
                const TomeTile* tile = getTile(t);
                if (!tile)
                    continue;
                // The limit k1 keeps a larger count in the tile from marking clusters of the next
                // slot.
                for (u32 j = 0; j < tile->getClusterCount() && k0 + j < k1; ++j) {
                    u32 cf, ce;
                    tile->getClusterCells(j, cf, ce);
                    if (testBitRange(cellBits, c0 + cf, c0 + ce))
                        setBit(clusterBits, k0 + j);
                }
            }
        }
    }
}

void Query::collectGlobalObjects(IndexList* objects, const SimdFrustum* frustum, const u32* done) {
    if (!objects || !m_data)
        return;
    ArrayView list = m_data->getGlobalObjectsView();
    ArrayView bounds = m_data->getObjectBoundsView();
    for (u32 i = 0; i < list.count; ++i) {
        u32 o = list.word(i);
        // RayCaster starts its done bits from the inverted PVS mask, so global objects that the
        // mask ruled out are skipped here as well as those already listed.
        if (done && testBit(done, o))
            continue;
        // Without bounds, or without a frustum, a global object stays visible.
        if (frustum && bounds.isPresent()) {
            f32 lo[4] = {bounds.floatAt(2 * o, 0), bounds.floatAt(2 * o, 1), bounds.floatAt(2 * o, 2), 1.0f};
            f32 hi[4] = {bounds.floatAt(2 * o + 1, 0), bounds.floatAt(2 * o + 1, 1), bounds.floatAt(2 * o + 1, 2), 1.0f};
            if (!frustum->testBox(lo, hi))
                continue;
        }
        // A full list ends the loop; queryVisibility() then looks for ERROR_CAPACITY in the query.
        if (!append(*objects, o))
            return;
    }
}

} // namespace Kavro::Runtime
