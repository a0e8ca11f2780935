// The rows of a tile's PVS matrix as the queries use them: a row decoded (in place when
// plain, into the query's arena when compressed) and merged into object lists, object bits
// and cluster bits.
#pragma once

#include "kavroQuery.hpp"

namespace Kavro::Runtime {

// Words of a decoded row; 0 when the tile's row bit count (a signed 16-bit value) is not
// positive.
u32 getPvsRowWords(const TomeTile& tile);

// Whether the tile's rows are long enough for the object and cluster parts its flags say
// they hold.
bool pvsRowsFitCounts(const TomeTile& tile, u32 objectCount, u32 clusterCount);

// The row's words, or null with the query's error set to ERROR_PVS_DATA_END (data that ends
// early, or no arena room). A compressed row is an arena block: give it back with
// releasePvsRow before anything else is taken from the arena.
const u32* decodePvsRow(Query& query, const TomeTile& tile, u32 row);
void releasePvsRow(Query& query, const TomeTile& tile, const u32* row);

// Appends the row's objects (ascending) to objects and sets them in objectBits; an object
// already set in objectBits is skipped. ORs the row's clusters into clusterBits (all ones
// when the row holds no cluster part). False when objects ran full (what fits is kept).
bool mergePvsRow(IndexList* objects, u32* objectBits, u32* clusterBits, const u32* row, u32 objectCount,
                 u32 clusterCount, u32 flags);

} // namespace Kavro::Runtime
