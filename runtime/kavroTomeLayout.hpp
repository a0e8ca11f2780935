// Word positions and field widths of the Tome format, named once for the accessors, the
// structure check and the test builder.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime::TomeLayout {

inline constexpr u32 kMagic = 0xD600;
inline constexpr u32 kMinVersion = 3;
inline constexpr u32 kMaxVersion = 5;
inline constexpr u32 kPortalGraphVersion = 4;   // outer word 12 is an offset from here on
inline constexpr u32 kQuantizedBoxVersion = 5;  // data version with quantised cell boxes
inline constexpr u32 kBlockAlignment = 16;

// Outer block.
inline constexpr u32 kMagicWord = 0;
inline constexpr u32 kSizeWord = 1;
inline constexpr u32 kDataWord = 2;
inline constexpr u32 kTileTableWord = 3;
inline constexpr u32 kObjectIdsWord = 4;
inline constexpr u32 kGateIdsWord = 5;
inline constexpr u32 kOptionalAreaFirstWord = 8;
inline constexpr u32 kOptionalSectionWord0 = 10;
inline constexpr u32 kOptionalSectionWord1 = 11;
inline constexpr u32 kPortalGraphWord = 12;
inline constexpr u32 kHeaderWords = 13;
inline constexpr u32 kHeaderBytes = 4 * kHeaderWords;

// TomeData block.
inline constexpr u32 kDataMinWord = 0;
inline constexpr u32 kDataTopNodesWord = 3;
inline constexpr u32 kDataMaxWord = 4;
inline constexpr u32 kDataTopCodesWord = 7;
inline constexpr u32 kDataStatisticWord = 8;
inline constexpr u32 kDataTileIndexCountWord = 9;
inline constexpr u32 kDataStoredTileCountWord = 10;
inline constexpr u32 kDataObjectCountWord = 11;
inline constexpr u32 kDataGateCountWord = 12;
inline constexpr u32 kDataWord13 = 13;
inline constexpr u32 kDataGlobalCountWord = 14;
inline constexpr u32 kDataFirstClusterWord = 15;
inline constexpr u32 kDataFirstCellWord = 16;
inline constexpr u32 kDataRemapWord = 17;
inline constexpr u32 kDataObjectBoundsWord = 18;
inline constexpr u32 kDataGlobalListWord = 19;
inline constexpr u32 kDataClusterRecordsWord = 20;
inline constexpr u32 kDataClusterPortalsWord = 21;
inline constexpr u32 kDataClusterObjectsWord = 22;
inline constexpr u32 kDataVersionWord = 23;
inline constexpr u32 kDataWords = 24;

// TomeTile block.
inline constexpr u32 kTileMinWord = 0;
inline constexpr u32 kTileNodesWord = 3;
inline constexpr u32 kTileMaxWord = 4;
inline constexpr u32 kTileCodesWord = 7;
inline constexpr u32 kTileIdWord = 8;          // id bits 0-23, slot bits 24-31 (signed)
inline constexpr u32 kTileFlagsWord = 9;       // flags bits 0-7, size bits 8-31
inline constexpr u32 kTileCountsWord = 10;     // cells bits 0-15, clusters bits 16-31 (signed)
inline constexpr u32 kTileClusterTableWord = 11;
inline constexpr u32 kTileCandidatesWord = 12;
inline constexpr u32 kTileTrianglesWord = 13;
inline constexpr u32 kTileCellRecordsWord = 14;
inline constexpr u32 kTilePortalsWord = 15;
inline constexpr u32 kTileCellObjectsWord = 16;
inline constexpr u32 kTilePvsShapeWord = 17;   // rows bits 0-15, row bits 16-31
inline constexpr u32 kTileGroupMapWord = 18;
inline constexpr u32 kTilePvsDataWord = 19;
inline constexpr u32 kTileQuantizedBoxesWord = 20;
inline constexpr u32 kTileWords = 21;

inline constexpr u32 kTileFlagObjectBits = 1u << 0;
inline constexpr u32 kTileFlagClusterBits = 1u << 1;
inline constexpr u32 kTileFlagPacked = 1u << 2;

// Record sizes in bytes.
inline constexpr u32 kRecordBytes = 12;         // CellRecord, ClusterRecord
inline constexpr u32 kPortalBytes = 16;
inline constexpr u32 kCandidatesBytes = 12;
inline constexpr u32 kSplitTriangleBytes = 36;
inline constexpr u32 kObjectBoundsBytes = 32;
inline constexpr u32 kQuantizedBoxBytes = 12;
inline constexpr u32 kPortalGraphPortalBytes = 24;
inline constexpr u32 kPortalGraphCellBytes = 44;

// PackedRange: first entry bits 12-31, count bits 0-11.
inline constexpr u32 kRangeCountBits = 12;
inline constexpr u32 kRangeMaxCount = (1u << kRangeCountBits) - 1;

// Plain leaf-map entries and "none" markers.
inline constexpr u32 kNoEntry = 0xFFFFFFFFu;

// Compressed PVS header: word 0 flags bits 0-15 (bit 0 column mask), run unit bits 16-23,
// log2 rows per block bits 24-28; word 1 the data word count; block offsets from word 2.
inline constexpr u32 kPvsColumnMaskFlag = 1u;
inline constexpr u32 kPvsHeaderWords = 2;

// Quantised values span 0 to 65535.
inline constexpr u32 kQuantizedMax = 65535;

} // namespace Kavro::Runtime::TomeLayout
