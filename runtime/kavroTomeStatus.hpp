// The result of checking and preparing a Tome block: what the loaders and the structure
// check say about a block before anything else reads it.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

enum TomeStatus : i32 {
    TOME_OK = 0,
    TOME_NULL = 1,
    TOME_BAD_MAGIC = 2,
    TOME_TOO_OLD = 3,
    TOME_TOO_NEW = 4,
    TOME_BYTE_SWAPPED = 5,
    TOME_MISALIGNED = 6,
    TOME_BUFFER_TOO_SMALL = 7,
    // An offset, count, range, map entry or portal target points outside the block or
    // outside the counts it refers to.
    TOME_MALFORMED = 8,
};

inline constexpr bool isTomeOk(TomeStatus status) { return status == TOME_OK; }
inline constexpr bool isTomeFailure(TomeStatus status) { return status != TOME_OK; }
// The block may still be usable once it is turned into native byte order.
inline constexpr bool isTomeByteSwapped(TomeStatus status) { return status == TOME_BYTE_SWAPPED; }

} // namespace Kavro::Runtime
