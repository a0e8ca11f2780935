// Small worlds for the runtime's tests, each written by the Tome builder. Expected answers
// are read from the world description.
#pragma once

#include "kavroTomeBuilder.hpp"

namespace Kavro::Test {

// Portals both ways through the plane x = at between local cells a and b of one tile, a
// on the smaller-coordinate side; the rectangle spans the given box on the other axes.
inline void addPortalPair(WorldTile& tile, u32 tileIndex, u32 a, u32 b, u32 axis, f32 at, const WorldBox& span) {
    u32 s = (axis + 1) % 3, t = (axis + 2) % 3;
    WorldPortal p;
    p.targetTile = tileIndex;
    p.axis = axis;
    p.plane = at;
    p.sMin = span.min[s];
    p.sMax = span.max[s];
    p.tMin = span.min[t];
    p.tMax = span.max[t];
    p.targetLocal = b;
    p.facing = 1;
    tile.cells[a].portals.push_back(p);
    p.targetLocal = a;
    p.facing = 0;
    tile.cells[b].portals.push_back(p);
}

// The space [0,10]^3 as one tile split at x = 5 into cells 0 and 1, one portal each way,
// objects 0 and 1 (ids 1001, 1002) in cells 0 and 1, one cluster of both cells, and PVS
// rows over objects: from cell 0 only object 0, from cell 1 both.
inline TomeWorld makeT1() {
    TomeWorld world;
    WorldTile tile;
    tile.tree.codes = {0, 3, 3};
    tile.cells.resize(2);
    tile.cells[0].objects = {0};
    tile.cells[1].objects = {1};
    tile.cells[0].box = WorldBox{{0, 0, 0}, {5, 10, 10}};
    tile.cells[1].box = WorldBox{{5, 0, 0}, {10, 10, 10}};
    addPortalPair(tile, 0, 0, 1, 0, 5.0f, world.bounds);
    tile.clusterFirstCell = {0};
    tile.pvsFlags = 1;
    tile.leafGroup = {0, 1};
    tile.rowObjects = {{0}, {0, 1}};
    world.tiles.push_back(tile);
    world.objects = {{1001, {1, 4, 4}, {4, 6, 6}}, {1002, {6, 4, 4}, {9, 6, 6}}};
    world.clusters = {{{}, {0, 1}}};
    return world;
}

// T1 with packed maps and compressed rows.
inline TomeWorld makeT1Packed() {
    TomeWorld world = makeT1();
    world.tiles[0].packed = true;
    return world;
}

// A 2 x 2 grid of tiles on x and y, each split on x into two cells, with portals between
// all neighbouring cells (inside tiles and across tile faces), one cluster per tile,
// one object per cell and PVS rows over objects and clusters that see everything.
inline TomeWorld makeT2() {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {20, 20, 10}};
    world.topTree = WorldTree::grid({0, 1});
    u32 tiles = world.topTree.leafCount();
    std::vector<WorldBox> boxes = world.topTree.leafBoxes(world.bounds);
    for (u32 t = 0; t < tiles; ++t) {
        WorldTile tile;
        tile.tree.codes = {0, 3, 3};
        tile.cells.resize(2);
        tile.clusterFirstCell = {0};
        tile.pvsFlags = 3;
        tile.leafGroup = {0, 0};
        world.tiles.push_back(tile);
    }
    u32 objects = 0;
    for (u32 t = 0; t < tiles; ++t) {
        WorldTile& tile = world.tiles[t];
        const WorldBox& b = boxes[t];
        f32 mid = (b.min.x + b.max.x) * 0.5f;
        addPortalPair(tile, t, 0, 1, 0, mid, b);
        for (u32 c = 0; c < 2; ++c) {
            f32 x0 = c ? mid : b.min.x;
            tile.cells[c].objects = {objects};
            world.objects.push_back({2000 + objects, {x0 + 1, b.min.y + 1, 1}, {x0 + 2, b.min.y + 2, 2}});
            ++objects;
        }
    }
    // Across tile faces: find the tile pairs that share a face by their boxes.
    for (u32 a = 0; a < tiles; ++a)
        for (u32 b = 0; b < tiles; ++b) {
            for (u32 axis = 0; axis < 2; ++axis) {
                if (boxes[a].max[axis] != boxes[b].min[axis] || boxes[a].min[1 - axis] != boxes[b].min[1 - axis])
                    continue;
                // Cell of a and of b at the shared face.
                u32 ca = axis == 0 ? 1 : 0, cb = 0;
                for (u32 k = 0; k < (axis == 0 ? 1u : 2u); ++k) {
                    if (axis == 1)
                        ca = cb = k;
                    WorldPortal p;
                    p.axis = axis;
                    p.plane = boxes[a].max[axis];
                    u32 s = (axis + 1) % 3, t = (axis + 2) % 3;
                    WorldBox span = boxes[a];
                    if (axis == 1) {
                        f32 mid = (span.min.x + span.max.x) * 0.5f;
                        span.min.x = k ? mid : span.min.x;
                        span.max.x = k ? span.max.x : mid;
                    }
                    p.sMin = span.min[s], p.sMax = span.max[s], p.tMin = span.min[t], p.tMax = span.max[t];
                    p.targetTile = b, p.targetLocal = cb, p.facing = 1;
                    world.tiles[a].cells[ca].portals.push_back(p);
                    p.targetTile = a, p.targetLocal = ca, p.facing = 0;
                    world.tiles[b].cells[cb].portals.push_back(p);
                }
            }
        }
    std::vector<u32> all;
    for (u32 o = 0; o < objects; ++o)
        all.push_back(o);
    for (WorldTile& tile : world.tiles) {
        tile.rowObjects = {all};
        tile.rowClusters = {{0, 1, 2, 3}};
    }
    world.clusters.resize(tiles);
    return world;
}

// A chain of `cells` cells along x in one tile (a full tree of that many leaves, which
// must be a power of two), neighbours joined by portals.
inline TomeWorld makeChain(u32 levels) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {f32(1u << levels), 1, 1}};
    WorldTile tile;
    tile.tree = WorldTree::grid(std::vector<u8>(levels, 0));
    u32 cells = 1u << levels;
    tile.cells.resize(cells);
    for (u32 c = 0; c + 1 < cells; ++c)
        addPortalPair(tile, 0, c, c + 1, 0, f32(c + 1), world.bounds);
    tile.clusterFirstCell = {0};
    world.tiles.push_back(tile);
    world.clusters.resize(1);
    return world;
}

// About `cells` cells: a top tree of 2^topLevels tiles, each a full tree of 2^tileLevels
// leaves, one cell per leaf and one cluster per tile. Box [0,100]^3.
inline TomeWorld makeGrid(u32 topLevels, u32 tileLevels) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {100, 100, 100}};
    std::vector<u8> axes;
    for (u32 i = 0; i < topLevels; ++i)
        axes.push_back(u8(i % 3));
    world.topTree = WorldTree::grid(axes);
    u32 tiles = world.topTree.leafCount();
    for (u32 t = 0; t < tiles; ++t) {
        WorldTile tile;
        std::vector<u8> tileAxes;
        for (u32 i = 0; i < tileLevels; ++i)
            tileAxes.push_back(u8((i + topLevels) % 3));
        tile.tree = WorldTree::grid(tileAxes);
        tile.cells.resize(tile.tree.leafCount());
        tile.clusterFirstCell = {0};
        world.tiles.push_back(tile);
    }
    world.clusters.resize(tiles);
    return world;
}

} // namespace Kavro::Test
