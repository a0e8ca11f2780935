// The precomputed visibility data of one cell, read in place: the outer Tome block, its
// TomeData block and its TomeTile blocks. None of these types has members of its own; each
// is the start of its block, and every word is read through kavroTomeWords. The accessors
// trust a block that validateTomeStructure accepted; absent sections read as null, -1 or 0.
#pragma once

#include "kavroImplicitTree.hpp"
#include "kavroBitRange.hpp"
#include "kavroPackedBits.hpp"
#include "kavroPortal.hpp"
#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {
class TomeData;
class TomeTile;
} // namespace Kavro::Runtime

namespace Kavro {

class Tome {
public:
    Tome() = delete;
    Tome(const Tome&) = delete;

    u32 word(u32 i) const { return Runtime::loadWord(bytes() + 4u * i); }
    void storeWord(u32 i, u32 value);
    const u8* bytes() const { return reinterpret_cast<const u8*>(this); }

    u32 getVersion() const { return word(Runtime::TomeLayout::kMagicWord) & 0xFFFF; }
    u32 getSize() const { return word(Runtime::TomeLayout::kSizeWord); }

    const Runtime::TomeData* getData() const;
    // Stored tile j, null when its entry is 0 or j is past the table.
    const Runtime::TomeTile* getTile(i32 j) const;
    u32 getTileTableOffset() const { return word(Runtime::TomeLayout::kTileTableWord); }

    // First object (or gate) whose user id matches, -1 when none.
    i32 findObject(u32 userId) const;
    i32 findGate(u32 userId) const;
    u32 getObjectUserId(u32 object) const;
    u32 getGateUserId(u32 gate) const;
    u32 getObjectCount() const;
    u32 getGateCount() const;
    u32 getTotalClusters() const;

    // 0 size, 1 the producer's count, 2 object-bit PVS bytes, 3 cluster-bit PVS bytes, 4 cell
    // data bytes, 5 other tile bytes, 6 optional-section bytes; 0 for any other selector.
    u32 getStatistic(i32 selector) const;
    // Bytes of the optional trailing sections. With keep false they are cut off: words 8 to
    // 12 are cleared and the size becomes the start of the optional area.
    u32 getOptionalSectionsSize(bool keep);
    u32 getOptionalSectionsSize() const;
    u32 stripOptionalSections() { return (getOptionalSectionsSize(false), getSize()); }
    // Start of the optional area (smallest non-zero offset of words 10, 11 and, from
    // version 4, 12), 0 when there is none.
    u32 getOptionalAreaStart() const;
};

} // namespace Kavro

namespace Kavro::Runtime {

using Kavro::Tome;

// PackedRange: first entry and count of a record's portals or objects.
struct PackedRange {
    u32 first;
    u32 count;
    static PackedRange decode(u32 word) {
        return {word >> TomeLayout::kRangeCountBits, word & TomeLayout::kRangeMaxCount};
    }
    u64 end() const { return u64(first) + count; }
};

// A cell's or cluster's portals and objects (a CellRecord or ClusterRecord).
struct RecordRanges {
    PackedRange portals;
    PackedRange objects;

    // Record i of a record view; empty ranges past its end.
    static RecordRanges read(const ArrayView& records, u32 i) {
        if (i >= records.count)
            return {{0, 0}, {0, 0}};
        return {PackedRange::decode(records.word(i, 0)), PackedRange::decode(records.word(i, 1))};
    }
};

inline Vector3 loadVector3(const u8* p) { return {loadFloat(p), loadFloat(p + 4), loadFloat(p + 8)}; }

struct CellCandidates {
    u32 firstTriangle;
    u32 triangleCount;
    u32 otherCell;
};

struct SplitTriangle {
    Vector3 p[3];
};

// The compressed PVS block of one row: its words, the run unit, rows per block and the
// column mask (absent without the mask flag).
struct PvsBlock {
    ArrayView block;
    u32 runUnit = 0;
    u32 rowsPerBlock = 0;
    ArrayView columnMask;
};

// The description of the whole space: box, top tree, counts and the global arrays.
class TomeData {
public:
    TomeData() = delete;
    TomeData(const TomeData&) = delete;

    u32 word(u32 i) const { return loadWord(bytes() + 4u * i); }
    f32 floatWord(u32 i) const { return loadFloat(bytes() + 4u * i); }
    const u8* bytes() const { return reinterpret_cast<const u8*>(this); }

    Vector3 getMin() const;
    Vector3 getMax() const;
    TreeView getTopTree() const;
    u32 getStatisticWord() const { return word(TomeLayout::kDataStatisticWord); }
    u32 getTileCount() const { return word(TomeLayout::kDataTileIndexCountWord); }
    u32 getStoredTileCount() const { return word(TomeLayout::kDataStoredTileCountWord); }
    u32 getObjectCount() const { return word(TomeLayout::kDataObjectCountWord); }
    u32 getGateCount() const { return word(TomeLayout::kDataGateCountWord); }
    u32 getWord13() const { return word(TomeLayout::kDataWord13); }
    u32 getGlobalObjectCount() const { return word(TomeLayout::kDataGlobalCountWord); }
    u32 getDataVersion() const { return word(TomeLayout::kDataVersionWord); }

    // remap[tile] + add, or tile + add without a remap array.
    u32 mapTileIndex(u32 tile, u32 add) const;
    // firstCluster[k], firstCluster[k + 1] with k = mapTileIndex(tile, slot).
    void getTileClusters(u32 tile, u32 slot, u32& first, u32& end) const;
    u32 getFirstCell(u32 tile, u32 slot) const;
    u32 getFirstCluster(u32 tile, u32 slot) const;
    // The last entries of the prefix arrays, 0 when absent.
    u32 getTotalCells() const;
    u32 getTotalClusters() const;

    ArrayView getRemapView() const;
    ArrayView getFirstClusterView() const;
    ArrayView getFirstCellView() const;
    // 16-byte elements: entry 2i the minimum corner of object i, 2i + 1 the maximum (x, y, z, 1).
    ArrayView getObjectBoundsView() const;
    ArrayView getGlobalObjectsView() const;
    ArrayView getTopTreeView() const;
    ArrayView getClusterRecordsView() const;
    RecordRanges getClusterRecord(u32 cluster) const;
    // The portals and objects of a cluster record.
    ArrayView getClusterPortalsView(const RecordRanges& record) const;
    ArrayView getClusterObjectsView(const RecordRanges& record) const;
};

// One tile: its tree, leaf maps, cells, clusters, portals and PVS rows.
class TomeTile {
public:
    TomeTile() = delete;
    TomeTile(const TomeTile&) = delete;

    u32 word(u32 i) const { return loadWord(bytes() + 4u * i); }
    f32 floatWord(u32 i) const { return loadFloat(bytes() + 4u * i); }
    const u8* bytes() const { return reinterpret_cast<const u8*>(this); }

    Vector3 getMin() const;
    Vector3 getMax() const;
    TreeView getTree() const;
    u32 getLeafCount() const { return leafCountOf(word(TomeLayout::kTileNodesWord)); }
    u32 getId() const { return word(TomeLayout::kTileIdWord) & 0xFFFFFF; }
    i32 getSlot() const { return signedByteField(word(TomeLayout::kTileIdWord), 24); }
    u32 getFlags() const { return word(TomeLayout::kTileFlagsWord) & 0xFF; }
    bool isPacked() const { return (getFlags() & TomeLayout::kTileFlagPacked) != 0; }
    u32 getTileBytes() const { return word(TomeLayout::kTileFlagsWord) >> 8; }
    u32 getCellCount() const { return word(TomeLayout::kTileCountsWord) & 0xFFFF; }
    // Negative values read as 0 clusters.
    u32 getClusterCount() const;
    u32 getPvsRowCount() const { return word(TomeLayout::kTilePvsShapeWord) & 0xFFFF; }
    u32 getPvsRowBits() const { return word(TomeLayout::kTilePvsShapeWord) >> 16; }
    // ceil(rows / rowsPerBlock).
    u32 getPvsBlockCount(u32 rowsPerBlock) const;

    // Cells [first, end) of local cluster k.
    void getClusterCells(u32 k, u32& first, u32& end) const;
    // The local cluster holding a local cell, -1 when none.
    i32 findCellCluster(u32 cell) const;
    // Decoded leaf-to-cell entry ((cell << 1) | several), -1 for no cell.
    i32 getLeafCellEntry(u32 leaf) const;
    // The leaf's cells (1 or 2), 0 when it has none.
    i32 getLeafCells(u32 leaf, i32 out[2]) const;
    // The leaf's cell, or the other cell of its candidates when the point lies strictly in
    // front of one of their triangles; -1 for no cell.
    i32 getLeafCellForPoint(u32 leaf, const Vector3& point) const;

    ArrayView getClusterTableView() const;
    // Bounded by the tree's leaf count.
    ArrayView getLeafCellMapView() const;
    ArrayView getPvsGroupMapView(u32 leafCount) const;
    i32 getLeafPvsGroup(const ArrayView& view, u32 leaf) const;
    ArrayView getPlainPvsView() const;
    // Compressed PVS data of a row; block views absent when the data is absent.
    PvsBlock getPvsBlock(u32 row) const;
    u32 getPvsDataSize() const;
    u32 getCellDataSize() const;

    ArrayView getCellRecordsView() const;
    RecordRanges getCellRecord(u32 cell) const;
    ArrayView getCellPortalsView(const RecordRanges& record) const;
    ArrayView getCellObjectsView(const RecordRanges& record) const;
    ArrayView getQuantizedBoxesView() const;
    CellCandidates getCandidates(u32 index) const;
    SplitTriangle getSplitTriangle(u32 index) const;
    // The cell's quantised box in the tile's box; false (nothing written) without boxes.
    bool decodeQuantizedBox(u32 cell, Vector3& min, Vector3& max) const;

    // Width of a packed leaf-to-cell entry and of a packed group entry.
    u32 getCellEntryWidth() const { return floorLog2(getCellCount()) + 2; }
    u32 getGroupEntryWidth() const { return floorLog2(getPvsRowCount()) + 1; }
};

} // namespace Kavro::Runtime
