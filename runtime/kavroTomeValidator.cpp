// Structure check of a Tome block, section by section, in u64 arithmetic so that no sum
// of hostile counts wraps.
#include "kavroTomeValidator.hpp"

#include "kavroBSPTraversal.hpp"
#include "kavroPortalGraph.hpp"
#include "kavroTomeLoader.hpp"

namespace Kavro::Runtime {

using namespace TomeLayout;

namespace {

// Depths 0 to the walkers' limit; inner nodes may sit only above the limit.
constexpr u32 kMaxTreeLevels = BSPTraversal::kDefaultMaxDepth + 1;

// Walks one block from the outer header inwards and stops at the first violation. The steps share
// the counts and totals kept in the members, so a later step may rely on what earlier ones have
// proved, and their order matters. Bounds are measured against the block's own size word; that
// this size fits the real buffer must have been established before, as getTomeFromBuffer does.
class StructureCheck {
public:
    explicit StructureCheck(const Tome* tome) : m_tome(tome), m_base(tome->bytes()), m_size(tome->getSize()) {}

    bool run() {
        // section() accepts offset 0 as absent, but the data block is mandatory, so 0 is refused
        // separately.
        if (!section(m_base, m_tome->word(kDataWord), 4 * kDataWords) || m_tome->word(kDataWord) == 0)
            return false;
        m_data = m_tome->getData();
        // The order carries the proof: checkCounts bounds the loops, checkRemap makes mapTileIndex
        // usable for portals and tiles, and checkPrefixArrays supplies the totals that
        // checkClusters and checkTiles compare with. A new step belongs after those whose results
        // it reads.
        return checkCounts() && checkOptionalArea() && checkPortalGraph() && checkTree(m_data->getTopTree(), true) &&
               checkRemap() && checkPrefixArrays() && checkObjects() && checkClusters() && checkTiles();
    }

private:
    // Whether offset (0 = absent) from owner and byteCount more bytes lie within the block,
    // on a word boundary.
    bool section(const u8* owner, u32 offset, u64 byteCount) const {
        if (offset == 0)
            return true;
        // Offsets count from their owner, so they are first rebased to the block. In a block of
        // 200 bytes, an owner at 100 with offset 84 and 20 bytes ends at 204 and is refused.
        u64 start = u64(owner - m_base) + offset;
        return start % 4 == 0 && start + byteCount <= m_size;
    }

    // Fills the counts that later steps use as loop bounds and index limits, so it has to run
    // before them.
    bool checkCounts() {
        m_tileIndices = m_data->getTileCount();
        m_storedTiles = m_data->getStoredTileCount();
        m_objects = m_data->getObjectCount();
        u32 tableOffset = m_tome->word(kTileTableWord);
        // Every object and gate has a user-id word: counts beyond what the block could hold
        // are refused even where the id tables are absent, so no loop over them runs long.
        if (4ull * m_objects > m_size || 4ull * m_data->getGateCount() > m_size)
            return false;
        // Likewise tiles: each index has a table or remap word.
        if (4ull * m_storedTiles > m_size || 4ull * m_tileIndices > m_size)
            return false;
        return section(m_base, tableOffset, 4ull * m_storedTiles) &&
               section(m_base, m_tome->word(kObjectIdsWord), 4ull * m_objects) &&
               section(m_base, m_tome->word(kGateIdsWord), 4ull * m_data->getGateCount());
    }

    bool checkOptionalArea() const {
        u32 start = m_tome->getOptionalAreaStart();
        // Stripping makes this start the new block size, so it may not cut into the 52 header
        // bytes; a start equal to the size is an empty area and passes.
        return start == 0 || (start >= kHeaderBytes && start <= m_size);
    }

    // Counts, records, ranges and targets of the portal-graph section, inside the block.
    bool checkPortalGraph() const {
        // Before version 4 word 12 is not an offset, so it must not be followed.
        if (m_tome->getVersion() < kPortalGraphVersion || m_tome->word(kPortalGraphWord) == 0)
            return true;
        PortalGraphSection graph;
        return graph.read(m_base, m_size);
    }

    // Codes and directory inside the block, the directory equal to the one the codes give,
    // and the breadth-first levels closing exactly at the node count within the depth the
    // walkers handle. With topTree, the leaves are the tile indices.
    bool checkTree(const TreeView& tree, bool topTree) const {
        // A node count needs its codes: leaf counts of trees that cannot be walked would
        // size maps and loops with nothing behind them.
        if (tree.nodeCount == 0)
            return true;
        if (tree.codes == nullptr)
            return false;
        // Codes and rank directory are bounded together, before the first code word is read.
        u64 offset = u64(tree.codes - m_base);
        if (offset % 4 != 0 || offset + 4ull * treeWords(tree.nodeCount) > m_size)
            return false;
        bool same = true;
        // Recomputes the directory from the codes and compares it entry by entry. This has to come
        // before the level walk, because rank() relies on the directory and a false entry would
        // falsify the counts there.
        forEachRankEntry(tree.nodeCount, [&](u32 w) { return tree.codeWord(w); },
                         [&](u32 level, u32 index, u32 value) {
                             RankEntryPlace place = rankEntryPlace(tree.nodeCount, level, index);
                             same = same && ((tree.directoryWord(place.word) >> place.shift) & place.mask) == value;
                         });
        if (!same)
            return false;
        // One level spans nodes [start, end), and its inner nodes, found as a difference of two
        // ranks, have two children each on the next level. Seven nodes with 1, 2 and 0 inner nodes
        // give [0, 1), [1, 3), [3, 7), and the walk ends at 7 as it should.
        u64 start = 0, end = 1;
        for (u32 level = 0;; ++level) {
            u32 inner = rank(tree, u32(end - 1)) - (start ? rank(tree, u32(start - 1)) : 0);
            if (inner == 0)
                break;
            // Inner nodes at the walkers' depth limit would be taken for leaves.
            if (level + 1 >= kMaxTreeLevels)
                return false;
            start = end;
            end += 2ull * inner;
            // Tested before the next round, so rank() is not asked about a node past the count.
            if (end > tree.nodeCount)
                return false;
        }
        // Nodes left over behind the last level would belong to no parent.
        if (end != tree.nodeCount)
            return false;
        return !topTree || leafCountOf(tree.nodeCount) == m_tileIndices;
    }

    bool checkRemap() const {
        ArrayView remap = m_data->getRemapView();
        if (!section(m_data->bytes(), m_data->word(kDataRemapWord), 4ull * m_tileIndices))
            return false;
        // Without the array a tile index is used directly as a stored index, so there may not be
        // more indices than stored tiles.
        if (!remap.isPresent())
            return m_tileIndices <= m_storedTiles;
        u32 previous = 0;
        for (u32 t = 0; t < remap.count; ++t) {
            u32 s = remap.word(t);
            // Entries must be non-decreasing and below the stored count; with equal counts only
            // the identity passes. For 3 indices and 5 stored tiles, 0, 2, 3 is accepted and 0, 3,
            // 2 is not.
            if (s < previous || s >= m_storedTiles || (m_tileIndices == m_storedTiles && s != t))
                return false;
            previous = s;
        }
        return true;
    }

    bool checkPrefix(u32 offsetWord) const {
        u32 offset = m_data->word(offsetWord);
        // One entry more than there are stored tiles: tile j owns the span from entry j to entry j
        // + 1.
        if (!section(m_data->bytes(), offset, 4ull * (u64(m_storedTiles) + 1)))
            return false;
        // From 0, non-decreasing, and flat over absent tiles: the totals then count only
        // what present tiles hold, so arrays sized by them stay proportional to the block.
        ArrayView prefix = wordView(m_data, offset, m_storedTiles + 1);
        if (prefix.isPresent() && prefix.word(0) != 0)
            return false;
        // With 0, 4, 4, 9, tile 0 holds 4, tile 1 holds 0 and may be absent, and tile 2 holds 5
        // and must be present.
        for (u32 i = 1; i < prefix.count; ++i)
            if (prefix.word(i) < prefix.word(i - 1) ||
                (prefix.word(i) != prefix.word(i - 1) && !m_tome->getTile(i32(i - 1))))
                return false;
        return true;
    }

    bool checkPrefixArrays() {
        if (!checkPrefix(kDataFirstClusterWord) || !checkPrefix(kDataFirstCellWord))
            return false;
        // The totals are the arrays' last entries, so they are read only after both arrays have
        // passed; an absent array gives 0.
        m_totalClusters = m_data->getTotalClusters();
        m_totalCells = m_data->getTotalCells();
        return true;
    }

    // Tests the values only. The list must already be known to lie inside the block, so callers
    // bound its section first.
    bool checkObjectList(const ArrayView& list) const {
        for (u32 i = 0; i < list.count; ++i)
            if (list.word(i) >= m_objects)
                return false;
        return true;
    }

    bool checkObjects() const {
        const u8* d = m_data->bytes();
        // The && chain matters: the global list is read only once its section has been found
        // inside the block.
        return section(d, m_data->word(kDataObjectBoundsWord), u64(kObjectBoundsBytes) * m_objects) &&
               section(d, m_data->word(kDataGlobalListWord), 4ull * m_data->getGlobalObjectCount()) &&
               checkObjectList(m_data->getGlobalObjectsView());
    }

    // Axis and gate of any portal.
    bool checkPortalShape(const Portal& p) const {
        return p.getAxis() <= 2 && (!p.isGate() || p.getGateIndex() < m_data->getGateCount());
    }

    // A record's portal and object ranges inside their sections (both must be present when
    // the ranges are not empty), with valid objects.
    bool checkRanges(const u8* owner, const RecordRanges& r, u32 portalsOffset, u32 objectsOffset) const {
        // An empty range passes whatever its first entry is, since nothing is read through it.
        // Otherwise the section must reach the range's end: first 10 and count 3 need 13 * 16 =
        // 208 bytes of portals. The object indices are left to checkObjectList, which callers run
        // after this.
        if ((r.portals.count && (portalsOffset == 0 || !section(owner, portalsOffset, u64(kPortalBytes) * r.portals.end()))) ||
            (r.objects.count && (objectsOffset == 0 || !section(owner, objectsOffset, 4ull * r.objects.end()))))
            return false;
        return true;
    }

    bool checkClusters() const {
        const u8* d = m_data->bytes();
        if (!section(d, m_data->word(kDataClusterRecordsWord), u64(kRecordBytes) * m_totalClusters))
            return false;
        ArrayView records = m_data->getClusterRecordsView();
        for (u32 k = 0; k < records.count; ++k) {
            RecordRanges r = m_data->getClusterRecord(k);
            // Ranges come before contents: both views below are built from the record and would
            // read outside the block if it were wrong.
            if (!checkRanges(d, r, m_data->word(kDataClusterPortalsWord), m_data->word(kDataClusterObjectsWord)) ||
                !checkObjectList(m_data->getClusterObjectsView(r)))
                return false;
            ArrayView portals = m_data->getClusterPortalsView(r);
            for (u32 i = 0; i < portals.count; ++i)
                if (!checkClusterPortal(Portal::read(portals.element(i))))
                    return false;
        }
        return true;
    }

    bool checkClusterPortal(const Portal& p) const {
        // The tile index is tested first because mapTileIndex looks it up in the remap array.
        if (!checkPortalShape(p) || p.getTargetTile() >= m_tileIndices)
            return false;
        // Added in u64 so that a large slot cannot wrap back below the stored count.
        u64 k = u64(m_data->mapTileIndex(p.getTargetTile(), 0)) + p.getTargetSlot();
        if (k >= m_storedTiles)
            return false;
        u32 first, end;
        m_data->getTileClusters(p.getTargetTile(), p.getTargetSlot(), first, end);
        // The local cluster must lie in the target's own span, not merely below the total: with
        // span [20, 24), local 3 passes and local 4 is refused.
        return u64(first) + p.getTargetLocal() < end;
    }

    bool checkCellPortal(const Portal& p) const {
        u32 target = p.getTargetTile();
        // The first-cell array is read at the target index itself, without the remap, so the
        // target must be below the stored count as well as the index count.
        if (!checkPortalShape(p) || target >= m_tileIndices || target >= m_storedTiles)
            return false;
        if (m_data->getFirstCellView().isPresent() &&
            u64(m_data->getFirstCellView().word(target)) + p.getTargetLocal() >= m_totalCells)
            return false;
        // The local cell is compared with the tile in the target's slot 0; if that tile is absent,
        // the portal passes on the tests above.
        const TomeTile* tile = m_tome->getTile(i32(m_data->mapTileIndex(target, 0)));
        return !tile || p.getTargetLocal() < tile->getCellCount();
    }

    bool checkTiles() const {
        u32 table = m_tome->word(kTileTableWord);
        if (table == 0)
            return true;
        // All tile headers are bounded in a pass of their own, because checkCellPortal reads the
        // cell counts of other tiles, including ones that the second loop has not reached yet.
        for (u32 j = 0; j < m_storedTiles; ++j) {
            u32 offset = loadWord(m_base + table + 4ull * j);
            if (!section(m_base, offset, 4 * kTileWords))
                return false;
        }
        for (u32 j = 0; j < m_storedTiles; ++j) {
            const TomeTile* tile = m_tome->getTile(i32(j));
            if (tile && !checkTile(*tile, j))
                return false;
        }
        return true;
    }

    bool checkTile(const TomeTile& tile, u32 stored) const {
        const u8* t = tile.bytes();
        u32 cells = tile.getCellCount();
        // Read as signed here because getClusterCount turns negative values into 0 and would hide
        // them.
        i32 clusters = signedHalfField(tile.word(kTileCountsWord), 16);
        // The tile's id and slot must lead back to its own place in the table: with remap[2] = 5,
        // the tile with id 2 and slot 1 must be stored tile 6. The sign of the slot is tested
        // before it is cast to u32.
        if (clusters < 0 || tile.getSlot() < 0 || tile.getId() >= m_tileIndices ||
            m_data->mapTileIndex(tile.getId(), u32(tile.getSlot())) != stored || !checkTree(tile.getTree(), false))
            return false;
        ArrayView firstCell = m_data->getFirstCellView(), firstCluster = m_data->getFirstClusterView();
        // Each present prefix array must give this tile exactly the cells or clusters its header
        // states. Entry stored + 1 exists because the arrays hold one more than the stored count.
        if ((firstCell.isPresent() && firstCell.word(stored + 1) - firstCell.word(stored) != cells) ||
            (firstCluster.isPresent() && firstCluster.word(stored + 1) - firstCluster.word(stored) != u32(clusters)))
            return false;
        return checkLeafCells(tile, t, cells, u32(clusters)) && checkCellRecords(tile, t, cells) &&
               checkPvs(tile, t) && section(t, tile.word(kTileQuantizedBoxesWord), u64(kQuantizedBoxBytes) * cells);
    }

    bool checkLeafCells(const TomeTile& tile, const u8* t, u32 cells, u32 clusters) const {
        u32 leaves = tile.getLeafCount();
        // Cluster table and leaf map share one offset, so they are bounded as one section, sized
        // the way getLeafCellMapView sizes the map.
        u32 mapWords = tile.isPacked() ? packedWords(leaves, tile.getCellEntryWidth()) : leaves;
        if (!section(t, tile.word(kTileClusterTableWord), 4 * (u64(clusters) + mapWords)))
            return false;
        ArrayView table = tile.getClusterTableView();
        // getClusterCells and findCellCluster depend on this order. A start equal to the cell
        // count is allowed and makes an empty cluster.
        for (u32 k = 0; k < table.count; ++k)
            if (table.word(k) > cells || (k && table.word(k) < table.word(k - 1)))
                return false;
        // Counts the shared leaves, as candidateIndex gives one record to each; the count is the
        // size the candidates section must have.
        u32 shared = 0;
        for (u32 leaf = 0; leaf < (tile.getLeafCellMapView().isPresent() ? leaves : 0); ++leaf) {
            i32 entry = tile.getLeafCellEntry(leaf);
            if (entry == -1)
                continue;
            // Plain entries with the top bit set decode to negative values; apart from -1, which
            // means no cell, they are refused.
            if (entry < 0 || u32(entry >> 1) >= cells)
                return false;
            shared += u32(entry & 1);
        }
        // Without shared leaves the candidates are not read, so their offset may hold anything.
        if (shared == 0)
            return true;
        if (tile.word(kTileCandidatesWord) == 0 ||
            !section(t, tile.word(kTileCandidatesWord), u64(kCandidatesBytes) * shared))
            return false;
        for (u32 i = 0; i < shared; ++i) {
            CellCandidates c = tile.getCandidates(i);
            // Summed in u64 so that a huge first triangle cannot wrap into range. First 4 and
            // count 2 need 6 * 36 = 216 bytes of triangles; a count of 0 needs no section.
            u64 end = u64(c.firstTriangle) + c.triangleCount;
            if (c.otherCell >= cells ||
                (c.triangleCount && (tile.word(kTileTrianglesWord) == 0 ||
                                     !section(t, tile.word(kTileTrianglesWord), kSplitTriangleBytes * end))))
                return false;
        }
        return true;
    }

    bool checkCellRecords(const TomeTile& tile, const u8* t, u32 cells) const {
        if (!section(t, tile.word(kTileCellRecordsWord), u64(kRecordBytes) * cells))
            return false;
        ArrayView records = tile.getCellRecordsView();
        // Same order as for clusters: ranges first, then the objects and portals they select. Cell
        // portals follow their own target rule in checkCellPortal.
        for (u32 c = 0; c < records.count; ++c) {
            RecordRanges r = tile.getCellRecord(c);
            if (!checkRanges(t, r, tile.word(kTilePortalsWord), tile.word(kTileCellObjectsWord)) ||
                !checkObjectList(tile.getCellObjectsView(r)))
                return false;
            ArrayView portals = tile.getCellPortalsView(r);
            for (u32 i = 0; i < portals.count; ++i)
                if (!checkCellPortal(Portal::read(portals.element(i))))
                    return false;
        }
        return true;
    }

    // Group map entries within the rows; rows long enough for the parts the flags name; the
    // plain rows, or the compressed header, block table and data area, inside the block.
    bool checkPvs(const TomeTile& tile, const u8* t) const {
        u32 rows = tile.getPvsRowCount();
        u32 leaves = tile.getLeafCount();
        ArrayView map = tile.getPvsGroupMapView(leaves);
        if (!section(t, tile.word(kTileGroupMapWord), 4ull * map.count))
            return false;
        for (u32 leaf = 0; leaf < (map.isPresent() ? leaves : 0); ++leaf) {
            i32 group = tile.getLeafPvsGroup(map, leaf);
            // -1 is a leaf without a row and passes; other negative values come from plain entries
            // with the top bit set.
            if (group < -1 || (group >= 0 && u32(group) >= rows))
                return false;
        }
        // The field is taken as signed, so row lengths of 32768 bits and more are refused although
        // getPvsRowBits would return them.
        i32 bits = signedHalfField(tile.word(kTilePvsShapeWord), 16);
        // Object bits are counted in whole words, cluster bits singly: where the objects take 2
        // words and there are 10 clusters, a row needs 64 + 10 = 74 bits. A tile without rows
        // needs none.
        u64 needed = 0;
        if (tile.getFlags() & kTileFlagObjectBits)
            needed += 32ull * wordsForBits(m_objects);
        if (tile.getFlags() & kTileFlagClusterBits)
            needed += m_totalClusters;
        if (bits < 0 || (rows && u64(bits) < needed))
            return false;
        u32 data = tile.word(kTilePvsDataWord);
        if (data == 0)
            return true;
        if (!tile.isPacked())
            return section(t, data, 4ull * rows * wordsForBits(u32(bits)));
        // The two header words must be inside the block before they are read to size the rest.
        if (!section(t, data, 4 * kPvsHeaderWords))
            return false;
        u32 header = loadWord(t + data), dataWords = loadWord(t + data + 4);
        // From here on the arithmetic mirrors CompressedPvs in the tile accessors; a change to the
        // layout has to be made in both places.
        u32 rowsPerBlock = 1u << ((header >> 24) & 31);
        u32 blocks = tile.getPvsBlockCount(rowsPerBlock);
        u32 width = floorLog2(dataWords) + 1;
        u64 indexWords = packedWords(blocks, width);
        // Covers header, block index and data area in one bound, and keeps the width given to
        // readPackedValue at 31 bits or less.
        if (width > 31 || !section(t, data, 4 * (kPvsHeaderWords + indexWords + dataWords)))
            return false;
        ArrayView offsets(t + data + 4 * kPvsHeaderWords, 4, u32(indexWords));
        u32 previous = 0;
        // Ordered starts within the data keep a block's length, end minus start, from going
        // negative. The first start may be above 0, as the column mask lies before it.
        for (u32 b = 0; b < blocks; ++b) {
            u32 start = readPackedValue(b, offsets, 0, width);
            if (start < previous || start > dataWords)
                return false;
            previous = start;
        }
        return true;
    }

    const Tome* m_tome;
    const u8* m_base;
    // Kept as u64 although the size word is 32 bits wide, so that comparisons with offset sums
    // stay in 64 bits.
    u64 m_size;
    const TomeData* m_data = nullptr;
    // The first three are set by checkCounts, the two totals by checkPrefixArrays; until then they
    // are 0.
    u32 m_tileIndices = 0, m_storedTiles = 0, m_objects = 0, m_totalClusters = 0, m_totalCells = 0;
};

} // namespace

TomeStatus validateTomeStructure(const Tome* tome) {
    // Settles null, alignment, magic and version before the size word is used. A byte-swapped
    // block is reported as such, not converted, so prepareTome has to run first.
    TomeStatus status = validateTome(tome);
    if (status != TOME_OK)
        return status;
    // The checks read header words up to word 12 without testing them one by one, so the stated
    // size must cover all 52 bytes.
    if (tome->getSize() < kHeaderBytes)
        return TOME_BUFFER_TOO_SMALL;
    return StructureCheck(tome).run() ? TOME_OK : TOME_MALFORMED;
}

} // namespace Kavro::Runtime
