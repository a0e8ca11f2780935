// Accessors of a TomeTile: leaf maps, cells, clusters, portals and PVS sections.
#include "kavroTome.hpp"

namespace Kavro::Runtime {

using namespace TomeLayout;

Vector3 TomeTile::getMin() const { return loadVector3(bytes() + 4 * kTileMinWord); }
Vector3 TomeTile::getMax() const { return loadVector3(bytes() + 4 * kTileMaxWord); }

TreeView TomeTile::getTree() const {
    // Offsets are counted from the start of the tile, not of the outer block; 0 means there are no
    // codes.
    u32 offset = word(kTileCodesWord);
    return {word(kTileNodesWord), offset ? bytes() + offset : nullptr};
}

u32 TomeTile::getClusterCount() const {
    // The field is signed, so 0xFFFF is -1 and gives 0 clusters instead of 65535.
    i32 clusters = signedHalfField(word(kTileCountsWord), 16);
    return clusters > 0 ? u32(clusters) : 0;
}

u32 TomeTile::getPvsBlockCount(u32 rowsPerBlock) const {
    // Rounds up so that a partly filled last block counts: 10 rows at 4 per block give (10 + 3) /
    // 4 = 3.
    return rowsPerBlock ? u32((u64(getPvsRowCount()) + rowsPerBlock - 1) / rowsPerBlock) : 0;
}

ArrayView TomeTile::getClusterTableView() const { return wordView(this, word(kTileClusterTableWord), getClusterCount()); }

// The table holds one start per cluster and no closing entry, so the last cluster ends at the cell
// count. With starts 0, 3, 7 and 10 cells, k = 1 gives [3, 7) and k = 2 gives [7, 10); a k past
// the table gives an empty range.
void TomeTile::getClusterCells(u32 k, u32& first, u32& end) const {
    ArrayView table = getClusterTableView();
    first = k < table.count ? table.word(k) : getCellCount();
    end = k + 1 < table.count ? table.word(k + 1) : getCellCount();
}

// Counts the starts not above the cell, which needs them in non-decreasing order. Equal starts
// mark empty clusters and the last of them wins: with 0, 3, 3, 7, cell 4 passes three starts and
// lands in cluster 2. The cell is not compared with the cell count.
i32 TomeTile::findCellCluster(u32 cell) const {
    ArrayView table = getClusterTableView();
    u32 k = 0;
    while (k < table.count && table.word(k) <= cell)
        ++k;
    return i32(k) - 1;
}

ArrayView TomeTile::getLeafCellMapView() const {
    u32 offset = word(kTileClusterTableWord);
    if (offset == 0)
        return {};
    u32 leaves = getLeafCount();
    u32 words = isPacked() ? packedWords(leaves, getCellEntryWidth()) : leaves;
    // The map has no offset of its own: it follows the cluster table directly, so a change to the
    // cluster count moves it.
    return ArrayView(bytes() + offset + 4ull * getClusterCount(), 4, words);
}

i32 TomeTile::getLeafCellEntry(u32 leaf) const {
    ArrayView map = getLeafCellMapView();
    if (!map.isPresent() || leaf >= getLeafCount())
        return -1;
    if (isPacked()) {
        u32 width = getCellEntryWidth();
        // All ones means no cell and cannot clash with a real entry. With 7 cells the width is 2 +
        // 2 = 4 bits, the largest entry is (6 << 1) | 1 = 13, and the marker is 15.
        u32 value = readPackedValue(leaf, map, 0, width);
        return value == (1u << width) - 1u ? -1 : i32(value);
    }
    u32 e = map.word(leaf);
    if (e == kNoEntry)
        return -1;
    // The plain form keeps the cell from bit 4 up and the shared flag in bit 0. 0x51 gives (81 >>
    // 3) | 1 = 11, which is cell 5, shared. A set top bit makes the result negative.
    return (i32(e) >> 3) | i32(e & 1);
}

// The candidate record of a shared leaf: one per earlier shared leaf.
static u32 candidateIndex(const TomeTile& tile, u32 leaf) {
    u32 index = 0;
    // The scan decodes all leaves before this one, so the cost grows with the leaf index. If
    // leaves 2, 5 and 9 are shared, leaf 9 gets record 2.
    for (u32 l = 0; l < leaf; ++l) {
        i32 entry = tile.getLeafCellEntry(l);
        if (entry != -1 && (entry & 1))
            ++index;
    }
    return index;
}

// Writes only as many elements of out as it returns, so the rest keep their old values.
i32 TomeTile::getLeafCells(u32 leaf, i32 out[2]) const {
    i32 entry = getLeafCellEntry(leaf);
    if (entry == -1)
        return 0;
    out[0] = entry >> 1;
    if (!(entry & 1))
        return 1;
    out[1] = i32(getCandidates(candidateIndex(*this, leaf)).otherCell);
    return 2;
}

i32 TomeTile::getLeafCellForPoint(u32 leaf, const Vector3& point) const {
    i32 entry = getLeafCellEntry(leaf);
    if (entry == -1)
        return -1;
    // Without candidate records a shared leaf falls back to its own cell.
    if (!(entry & 1) || word(kTileCandidatesWord) == 0)
        return entry >> 1;
    CellCandidates candidates = getCandidates(candidateIndex(*this, leaf));
    for (u32 i = 0; i < candidates.triangleCount; ++i) {
        SplitTriangle tri = getSplitTriangle(candidates.firstTriangle + i);
        Vector3 normal = cross(tri.p[1] - tri.p[0], tri.p[2] - tri.p[0]);
        // Only the sign matters, so the normal is not normalised. The test is against the
        // triangle's whole plane, not its outline, and the corner order decides which side is the
        // front. A point on the plane stays with the leaf's own cell.
        if (dot(normal, point - tri.p[0]) > 0.0f)
            return i32(candidates.otherCell);
    }
    return entry >> 1;
}

ArrayView TomeTile::getPvsGroupMapView(u32 leafCount) const {
    // The packed width comes from the row count, so leafCount must be the tile's own for the view
    // to cover the map.
    u32 words = isPacked() ? packedWords(leafCount, getGroupEntryWidth()) : leafCount;
    return wordView(this, word(kTileGroupMapWord), words);
}

i32 TomeTile::getLeafPvsGroup(const ArrayView& view, u32 leaf) const {
    if (!view.isPresent())
        return -1;
    if (isPacked()) {
        u32 width = getGroupEntryWidth();
        // Here the view counts words, not leaves, so leaf cannot be compared with its count; the
        // caller keeps it below the leaf count. With 5 rows the width is 3 bits, groups are 0 to 4
        // and 7 means none.
        u32 value = readPackedValue(leaf, view, 0, width);
        return value == (1u << width) - 1u ? -1 : i32(value);
    }
    if (leaf >= view.count)
        return -1;
    u32 e = view.word(leaf);
    return e == kNoEntry ? -1 : i32(e);
}

ArrayView TomeTile::getPlainPvsView() const {
    return wordView(this, word(kTilePvsDataWord), u32(u64(getPvsRowCount()) * wordsForBits(getPvsRowBits())));
}

namespace {

// The pieces of a compressed PVS section, found from its two header words.
struct CompressedPvs {
    u32 header = 0;
    u32 dataWords = 0;
    u32 rowsPerBlock = 0;
    u32 blocks = 0;
    u32 offsetWidth = 0;
    ArrayView offsets;
    ArrayView data;

    // Without a section the members stay zero and both views absent, which getPvsBlock tests
    // before use.
    CompressedPvs(const TomeTile& tile) {
        u32 offset = tile.word(kTilePvsDataWord);
        if (offset == 0)
            return;
        const u8* base = tile.bytes() + offset;
        header = loadWord(base);
        dataWords = loadWord(base + 4);
        rowsPerBlock = 1u << ((header >> 24) & 31);
        blocks = tile.getPvsBlockCount(rowsPerBlock);
        // Wide enough to hold dataWords itself, as a block may start at the very end: 100 words
        // need 6 + 1 = 7 bits.
        offsetWidth = floorLog2(dataWords) + 1;
        u32 indexWords = packedWords(blocks, offsetWidth);
        offsets = ArrayView(base + 4 * kPvsHeaderWords, 4, indexWords);
        data = ArrayView(base + 4 * (u64(kPvsHeaderWords) + indexWords), 4, dataWords);
    }
    // The index has no closing entry; asking for one block past the last gives the end of the data
    // area.
    u32 blockStart(u32 b) const { return b < blocks ? readPackedValue(b, offsets, 0, offsetWidth) : dataWords; }
    u32 sizeBytes() const { return 4 * (kPvsHeaderWords + offsets.count + dataWords); }
};

} // namespace

// Reads the section as compressed without looking at the packed flag, so it suits packed tiles
// only. With 8 rows per block, starts 10 and 40 and 90 data words, row 12 falls in block 1 and
// gets words 40 to 89.
PvsBlock TomeTile::getPvsBlock(u32 row) const {
    PvsBlock out;
    CompressedPvs pvs(*this);
    if (!pvs.data.isPresent() || pvs.blocks == 0)
        return out;
    u32 b = row / pvs.rowsPerBlock;
    u32 start = pvs.blockStart(b), end = pvs.blockStart(b + 1);
    out.runUnit = (pvs.header >> 16) & 0xFF;
    out.rowsPerBlock = pvs.rowsPerBlock;
    if (start <= end && end <= pvs.dataWords)
        out.block = ArrayView(pvs.data.element(start), 4, end - start);
    // The column mask fills the words ahead of the first block, so that block's start is also the
    // mask's length.
    u32 maskWords = pvs.blockStart(0);
    if ((pvs.header & kPvsColumnMaskFlag) && maskWords <= pvs.dataWords)
        out.columnMask = ArrayView(pvs.data.base, 4, maskWords);
    return out;
}

u32 TomeTile::getPvsDataSize() const {
    if (word(kTilePvsDataWord) == 0)
        return 0;
    if (!isPacked())
        return 4 * getPlainPvsView().count;
    return CompressedPvs(*this).sizeBytes();
}

ArrayView TomeTile::getCellRecordsView() const { return sectionView(this, word(kTileCellRecordsWord), kRecordBytes, getCellCount()); }

RecordRanges TomeTile::getCellRecord(u32 cell) const { return RecordRanges::read(getCellRecordsView(), cell); }

u32 TomeTile::getCellDataSize() const {
    u32 cells = getCellCount();
    if (word(kTileCellRecordsWord) == 0 || cells == 0)
        return 0;
    RecordRanges last = getCellRecord(cells - 1);
    // Takes the last record's range ends as the totals, so ranges must be laid out in cell order.
    // In words it is 3 per record, 4 per portal and 1 per object: 2 cells with ends 5 and 7 give 4
    // * (6 + 20 + 7) = 132 bytes.
    u64 bytes = 4 * (3ull * cells + 4 * last.portals.end() + last.objects.end());
    return bytes > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(bytes);
}

ArrayView TomeTile::getCellPortalsView(const RecordRanges& record) const {
    return sectionView(this, word(kTilePortalsWord), kPortalBytes, record.portals.count, record.portals.first);
}

ArrayView TomeTile::getCellObjectsView(const RecordRanges& record) const {
    return sectionView(this, word(kTileCellObjectsWord), 4, record.objects.count, record.objects.first);
}

ArrayView TomeTile::getQuantizedBoxesView() const {
    return sectionView(this, word(kTileQuantizedBoxesWord), kQuantizedBoxBytes, getCellCount());
}

CellCandidates TomeTile::getCandidates(u32 index) const {
    // No bounds are tested here: the tile must have a candidates section and index must be below
    // its number of shared leaves.
    const u8* p = bytes() + word(kTileCandidatesWord) + u64(kCandidatesBytes) * index;
    return {loadWord(p), loadWord(p + 4), loadWord(p + 8)};
}

SplitTriangle TomeTile::getSplitTriangle(u32 index) const {
    const u8* p = bytes() + word(kTileTrianglesWord) + u64(kSplitTriangleBytes) * index;
    return {{loadVector3(p), loadVector3(p + 12), loadVector3(p + 24)}};
}

bool TomeTile::decodeQuantizedBox(u32 cell, Vector3& min, Vector3& max) const {
    ArrayView boxes = getQuantizedBoxesView();
    if (cell >= boxes.count)
        return false;
    u32 w0 = boxes.word(cell, 0), w1 = boxes.word(cell, 1), w2 = boxes.word(cell, 2);
    // The six halves run minimum x, y, z, then maximum x, y, z, high half first, so the middle
    // word is split between the corners: 0x80004000 holds minimum z 0x8000 and maximum x 0x4000.
    u32 q[6] = {w0 >> 16, w0 & 0xFFFF, w1 >> 16, w1 & 0xFFFF, w2 >> 16, w2 & 0xFFFF};
    Vector3 lo = getMin(), hi = getMax();
    for (u32 k = 0; k < 3; ++k) {
        min[k] = dequantize(q[k], lo[k], hi[k]);
        max[k] = dequantize(q[3 + k], lo[k], hi[k]);
    }
    return true;
}

} // namespace Kavro::Runtime
