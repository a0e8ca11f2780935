// Constant 16-byte tiles and lanes of the coverage code: per-column and per-row byte masks
// of a 4 x 4 tile, the increment tile and the float and sign lanes the projections use.
// They are constant data, so they exist before any initialiser runs.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

struct alignas(16) CoverageTile {
    u8 bytes[16];
};

struct alignas(16) CoverageLanes32 {
    u32 lanes[4];
};

struct alignas(16) CoverageLanesF32 {
    f32 lanes[4];
};

namespace CoverageMasks {

// Byte r * 4 + c of a tile is pixel row r, column c; each mask byte is 0xFF (kept) or 0.
constexpr CoverageTile makeTile(bool (*keep)(i32 row, i32 column, i32 k), i32 k) {
    CoverageTile tile{};
    for (i32 row = 0; row < 4; ++row) {
        for (i32 column = 0; column < 4; ++column) {
            tile.bytes[row * 4 + column] = keep(row, column, k) ? 0xFF : 0x00;
        }
    }
    return tile;
}

constexpr bool keepColumnsFrom(i32, i32 column, i32 k) { return column >= k; }
constexpr bool keepColumnsBelow(i32, i32 column, i32 k) { return column < k; }
constexpr bool keepRowsFrom(i32 row, i32, i32 k) { return row >= k; }
constexpr bool keepRowsBelow(i32 row, i32, i32 k) { return row < k; }

struct alignas(16) TileTable {
    CoverageTile entries[4];
};

constexpr TileTable makeTable(bool (*keep)(i32, i32, i32)) {
    return TileTable{{makeTile(keep, 0), makeTile(keep, 1), makeTile(keep, 2), makeTile(keep, 3)}};
}

inline constexpr TileTable kColumnsFrom = makeTable(keepColumnsFrom);
inline constexpr TileTable kColumnsBelow = makeTable(keepColumnsBelow);
inline constexpr TileTable kRowsFrom = makeTable(keepRowsFrom);
inline constexpr TileTable kRowsBelow = makeTable(keepRowsBelow);

inline constexpr CoverageTile kAllOnes{{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
                                        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}};
inline constexpr CoverageTile kIncrement{{1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1}};
inline constexpr CoverageLanesF32 kPlusOne{{1.0f, 1.0f, 1.0f, 1.0f}};
inline constexpr CoverageLanesF32 kMinusOne{{-1.0f, -1.0f, -1.0f, -1.0f}};
inline constexpr CoverageLanes32 kAbsMask{{0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu, 0x7FFFFFFFu}};
inline constexpr CoverageLanes32 kSignMask{{0x80000000u, 0x80000000u, 0x80000000u, 0x80000000u}};

} // namespace CoverageMasks
} // namespace Kavro::Runtime
