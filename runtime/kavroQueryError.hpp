// The result of every query over precomputed visibility data; the Query keeps the last one.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

enum QueryError : i32 {
    ERROR_OK = 0,
    ERROR_PVS_DATA_END = 1,   // compressed PVS data ended before a row or mask was complete
    ERROR_CAPACITY = 2,       // a fixed-size store (distance heap, output list) is full
    ERROR_EMPTY = 3,          // nothing was requested, or the start tile has no cell records
    ERROR_TILE_MISSING = 4,   // a tile the query needs is not present
    ERROR_OUTSIDE = 5,        // the point is in no tile or no cell, or a cluster is out of range
    ERROR_NO_PVS_GROUP = 6,   // the point's leaf has no PVS group
    ERROR_UNSUPPORTED = 7,    // a list the query does not fill, or a tile without a group map
    ERROR_NO_PATH = 8,        // the shortest-path query did not reach its target
};

inline constexpr bool isQueryOk(i32 error) { return error == ERROR_OK; }
inline constexpr bool isQueryFailure(i32 error) { return error != ERROR_OK; }
// Failures where the caller asked for nothing usable; no output was produced.
inline constexpr bool isRequestRejected(i32 error) { return error == ERROR_EMPTY || error == ERROR_UNSUPPORTED; }
// Failures where the viewer is not inside the data: the answer must fall back to the frustum.
inline constexpr bool isOutsideData(i32 error) { return error == ERROR_OUTSIDE || error == ERROR_TILE_MISSING; }

} // namespace Kavro::Runtime
