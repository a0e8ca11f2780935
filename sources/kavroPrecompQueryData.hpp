// The inputs of one camera request's precomputed visibility query: the bound data and its
// tile table, the map from the data's objects to scene objects, the output array of the
// query and the cell's objects the data does not know. Filled by the API worker while it
// packs a request, read by the traversal during that request only.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {
class Region;
class TomeData;
class TomeTile;
} // namespace Kavro::Runtime

namespace Kavro {

struct PrecompQueryData {
    const Runtime::TomeData* data = nullptr;
    // One entry per tile index of the data, null for a tile that is not stored.
    const Runtime::TomeTile* const* tiles = nullptr;
    Runtime::Region* region = nullptr;
    // Per object of the data, the scene object index carrying its id, -1 when none.
    const i32* objectMap = nullptr;
    i32 objectMapLength = 0;
    // The query's output list, one word per object of the data.
    u32* objects = nullptr;
    i32 objectsCapacity = 0;
    // Null when the list is empty.
    const i32* unmatched = nullptr;
    i32 unmatchedCount = 0;
};

} // namespace Kavro
