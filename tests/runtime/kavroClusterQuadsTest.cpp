#include "kavroQueryFixture.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <numeric>
#include <random>
#include <string>
#include <vector>

namespace Kavro::Test {
namespace {

using Runtime::Vector3;

// One tile over [0, 8]^3 with the given tree, leaf cells and local clusters; the global
// clusters are the tile's.
TomeWorld makeQuadWorld(const WorldTree& tree, const std::vector<i32>& leafCell, const std::vector<u32>& firstCell,
                        u32 cells) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {8, 8, 8}};
    WorldTile tile;
    tile.tree = tree;
    tile.cells.resize(cells);
    tile.leafCell = leafCell;
    tile.clusterFirstCell = firstCell;
    world.tiles.push_back(tile);
    world.clusters.resize(firstCell.size());
    return world;
}

// Root split on x; the lower half split on y, its lower quarter on z. Leaves: the upper x
// half (cell 0), the lower-x upper-y quarter (cell 1), two eighths (no cell, cell 2). Cluster
// 0 = cells 0 and 1 (an L), cluster 1 = cell 2.
TomeWorld makeUneven() {
    WorldTree tree;
    tree.codes = {0, 1, 3, 2, 3, 3, 3};
    return makeQuadWorld(tree, {0, 1, -1, 2}, {0, 2}, 3);
}

// 4 x 4 x 4 leaves, each its own cell, in clusters of random leaves (seeded).
TomeWorld makeShuffledGrid(u32 seed) {
    std::vector<i32> leafCell(64);
    std::iota(leafCell.begin(), leafCell.end(), 0);
    std::mt19937 random(seed);
    std::shuffle(leafCell.begin(), leafCell.end(), random);
    std::vector<u32> firstCell;
    for (u32 c = 0; c < 64; c += 1 + random() % 7)
        firstCell.push_back(c);
    return makeQuadWorld(WorldTree::grid({0, 1, 2, 0, 1, 2}), leafCell, firstCell, 64);
}

struct Expected {
    i32 vertices = 0;
    f64 area = 0;
};

f64 overlap(f32 a0, f32 a1, f32 b0, f32 b1) { return std::max(0.0, f64(std::min(a1, b1)) - f64(std::max(a0, b0))); }

// From the world: every face of the cluster's leaves on the tile border, and every contact
// of positive area with a leaf outside the cluster.
Expected oracle(const TomeWorld& world, u32 cluster) {
    const WorldTile& tile = world.tiles[0];
    const std::vector<WorldBox> boxes = tile.tree.leafBoxes(world.bounds);
    const u32 first = tile.clusterFirstCell[cluster];
    const u32 end = cluster + 1 < tile.clusterFirstCell.size() ? tile.clusterFirstCell[cluster + 1] : tile.cells.size();
    auto inCluster = [&](u32 leaf) {
        const i32 c = tile.leafCell[leaf];
        return c >= 0 && u32(c) >= first && u32(c) < end;
    };
    Expected e;
    for (u32 l = 0; l < boxes.size(); ++l) {
        if (!inCluster(l))
            continue;
        const WorldBox& p = boxes[l];
        for (u32 a = 0; a < 3; ++a) {
            const u32 u = (a + 1) % 3, v = (a + 2) % 3;
            for (bool upper : {false, true}) {
                const f32 plane = upper ? p.max[a] : p.min[a];
                if (plane == (upper ? world.bounds.max[a] : world.bounds.min[a])) {
                    e.vertices += 6;
                    e.area += f64(p.max[u] - p.min[u]) * (p.max[v] - p.min[v]);
                    continue;
                }
                for (u32 m = 0; m < boxes.size(); ++m) {
                    const WorldBox& q = boxes[m];
                    if (m == l || inCluster(m) || (upper ? q.min[a] : q.max[a]) != plane)
                        continue;
                    const f64 area = overlap(p.min[u], p.max[u], q.min[u], q.max[u]) *
                                     overlap(p.min[v], p.max[v], q.min[v], q.max[v]);
                    if (area > 0) {
                        e.vertices += 6;
                        e.area += area;
                    }
                }
            }
        }
    }
    return e;
}

// Every triangle's normal (right hand, v1 - v0 x v2 - v0) points into one of the cluster's
// leaves, and the triangles' areas sum to the surface.
f64 checkTriangles(const TomeWorld& world, u32 cluster, const std::vector<f32>& v, i32 vertices) {
    const WorldTile& tile = world.tiles[0];
    const std::vector<WorldBox> boxes = tile.tree.leafBoxes(world.bounds);
    const u32 first = tile.clusterFirstCell[cluster];
    const u32 end = cluster + 1 < tile.clusterFirstCell.size() ? tile.clusterFirstCell[cluster + 1] : tile.cells.size();
    f64 area = 0;
    for (i32 t = 0; t < vertices / 3; ++t) {
        const Vector3 a(&v[9 * t]), b(&v[9 * t + 3]), c(&v[9 * t + 6]);
        const Vector3 n = Runtime::cross(b - a, c - a);
        area += 0.5 * n.length();
        Vector3 unit = n * (1.0f / n.length());
        const Vector3 inside = (a + b + c) * (1.0f / 3.0f) + unit * 0.01f;
        bool found = false;
        for (u32 l = 0; l < boxes.size(); ++l) {
            const i32 cell = tile.leafCell[l];
            if (cell >= 0 && u32(cell) >= first && u32(cell) < end && boxes[l].contains(inside))
                found = true;
        }
        EXPECT_TRUE(found) << "triangle " << t << " faces into the cluster";
    }
    return area;
}

TEST(ClusterQuads, CountAndFillAgreeAndMatchTheWorld) {
    struct Case {
        const char* name;
        TomeWorld world;
    };
    const Case kCases[] = {
        {"uneven", makeUneven()},
        {"grid 2x2, pairs", makeQuadWorld(WorldTree::grid({0, 1}), {0, 1, 2, 3}, {0, 2}, 4)},
        {"grid 2x2, one each", makeQuadWorld(WorldTree::grid({0, 1}), {0, 1, 2, 3}, {0, 1, 2, 3}, 4)},
        {"grid 4x4x4 seed 1", makeShuffledGrid(1)},
        {"grid 4x4x4 seed 2", makeShuffledGrid(2)},
    };
    for (const Case& c : kCases) {
        QueryFixture fixture(c.world);
        Runtime::Query& q = fixture.query();
        const u32 clusters = u32(c.world.tiles[0].clusterFirstCell.size());
        for (u32 k = 0; k < clusters; ++k) {
            const std::string what = std::string(c.name) + " cluster " + std::to_string(k);
            const Expected e = oracle(c.world, k);
            const i32 n = q.getClusterQuads(nullptr, i32(k));
            EXPECT_EQ(e.vertices, n) << what;
            constexpr f32 kSentinel = -12345.0f;
            std::vector<f32> out(size_t(n) * 3 + 1, kSentinel);
            EXPECT_EQ(n, q.getClusterQuads(out.data(), i32(k))) << what;
            EXPECT_EQ(kSentinel, out.back()) << what << ": nothing past the count";
            EXPECT_NEAR(e.area, checkTriangles(c.world, k, out, n), 1e-3) << what << ": the surface area";
        }
        EXPECT_EQ(0, q.getClusterQuads(nullptr, i32(clusters))) << c.name;
        EXPECT_EQ(0, q.getClusterQuads(nullptr, -1)) << c.name;
    }
}

TEST(ClusterQuads, UnevenFacesByHand) {
    QueryFixture fixture(makeUneven());
    // Cluster 0, the L: the x half has 5 border faces and touches two eighths (one without a
    // cell) across x = 4; the quarter has 4 border faces (x = 0, y = 8, both z) and its y = 4
    // face touches the two eighths; the faces the two share are not written. 9 + 2 + 2 faces.
    EXPECT_EQ(6 * 13, fixture.query().getClusterQuads(nullptr, 0));
    // Cluster 1, the upper eighth: 3 border faces, and 3 contacts (x half, quarter, lower eighth).
    EXPECT_EQ(6 * 6, fixture.query().getClusterQuads(nullptr, 1));
}

} // namespace
} // namespace Kavro::Test
