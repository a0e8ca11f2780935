// The cluster-surface entry point: no bracket, no error code, a vertex count.
#include "kavroClusterQuads.hpp"

namespace Kavro::Runtime {

i32 Query::getClusterQuads(f32* out, i32 cluster) {
    u32 tileIndex = 0, slot = 0, local = 0;
    if (!splitClusterIndex(cluster, tileIndex, slot, local))
        return 0;
    const TomeTile* tile = getTile(tileIndex);
    if (tile == nullptr || local >= tile->getClusterCount())
        return 0;
    return ClusterQuads(*this, *tile, local, out).run();
}

} // namespace Kavro::Runtime
