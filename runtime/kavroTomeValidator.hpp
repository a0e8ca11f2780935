// The structure check of an untrusted Tome block: proves that every offset, count, range,
// map entry, portal target and PVS row lies inside the block and inside the counts it
// refers to, so that the accessors may read it without further checks.
#pragma once

#include "kavroTome.hpp"
#include "kavroTomeStatus.hpp"

namespace Kavro::Runtime {

// validateTome first (null, alignment, magic, version); then TOME_BUFFER_TOO_SMALL when the
// size word cannot hold the header and TOME_MALFORMED for any fault of the structure. Reads
// no byte at or beyond the size word.
TomeStatus validateTomeStructure(const Tome* tome);

} // namespace Kavro::Runtime
