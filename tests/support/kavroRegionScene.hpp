// A world for the region queries' tests: tiles of every kind a region walk meets. Expected
// answers come from this description.
#pragma once

#include "kavroTomeBuilder.hpp"

#include <algorithm>
#include <random>

namespace Kavro::Test {

// Four tiles over [0,40] x [0,40] x [0,20]: a 2 x 2 x 2 grid of cells in three clusters; an
// uneven tree with a leaf without a cell, a leaf shared by two cells and an L-shaped
// cluster; an absent tile; a tile that is one leaf. One or two objects per cell, some in two
// cells, some reaching out of their cell, and a global object.
inline TomeWorld makeRegionWorld(u32 seed) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {40, 40, 20}};
    world.topTree = WorldTree::grid({0, 1});
    WorldTile grid;
    grid.tree = WorldTree::grid({2, 0, 1});
    grid.cells.resize(8);
    grid.clusterFirstCell = {0, 3, 5};
    WorldTile uneven;
    uneven.tree.codes = {0, 1, 3, 2, 3, 3, 3};
    uneven.cells.resize(3);
    uneven.leafCell = {0, 1, -1, 2};
    uneven.clusterFirstCell = {0, 2};
    uneven.shared[0] = WorldSharedLeaf{2, {WorldTriangle{{30, 0, 0}, {30, 20, 0}, {30, 0, 20}}}};
    WorldTile absent;
    absent.present = false;
    absent.cells.resize(1);
    absent.clusterFirstCell = {0};
    WorldTile single;
    single.cells.resize(1);
    single.clusterFirstCell = {0};
    world.tiles = {grid, uneven, absent, single};

    std::mt19937 random(seed);
    std::uniform_real_distribution<f32> unit(0.0f, 1.0f);
    for (u32 s = 0; s < world.tiles.size(); ++s) {
        WorldTile& tile = world.tiles[s];
        if (!tile.present)
            continue;
        const std::vector<WorldBox> leaves = tile.tree.leafBoxes(world.tileBox(s));
        for (u32 leaf = 0; leaf < leaves.size(); ++leaf) {
            const i32 cell = tile.cellOfLeaf(leaf);
            if (cell < 0)
                continue;
            const WorldBox& b = leaves[leaf];
            const u32 count = 1 + random() % 2;
            for (u32 n = 0; n < count; ++n) {
                WorldObject o;
                o.userId = 100 + u32(world.objects.size());
                for (u32 k = 0; k < 3; ++k) {
                    const f32 span = b.max[k] - b.min[k];
                    const f32 a = b.min[k] + span * unit(random), c = b.min[k] + span * unit(random);
                    o.min[k] = std::min(a, c);
                    o.max[k] = std::max(a, c) + (random() % 5 == 0 ? span * 0.5f : 0.0f);
                }
                tile.cells[u32(cell)].objects.push_back(u32(world.objects.size()));
                world.objects.push_back(o);
            }
        }
        // Some objects belong to a second cell of the tile as well.
        for (u32 c = 0; c + 1 < tile.cells.size(); c += 2)
            tile.cells[c + 1].objects.push_back(tile.cells[c].objects.front());
    }
    world.globalObjects = {u32(world.objects.size())};
    world.objects.push_back({999, {0, 0, 0}, {40, 40, 20}});
    for (u32 s = 0; s < world.tiles.size(); ++s) {
        const WorldTile& tile = world.tiles[s];
        if (!tile.present)
            continue;
        for (u32 k = 0; k < tile.clusterCount(); ++k) {
            WorldCluster cluster;
            const u32 end = k + 1 < tile.clusterCount() ? tile.clusterFirstCell[k + 1] : u32(tile.cells.size());
            for (u32 c = tile.clusterFirstCell[k]; c < end; ++c)
                for (u32 o : tile.cells[c].objects)
                    if (std::find(cluster.objects.begin(), cluster.objects.end(), o) == cluster.objects.end())
                        cluster.objects.push_back(o);
            world.clusters.push_back(cluster);
        }
    }
    return world;
}

} // namespace Kavro::Test
