// A region set on the query receives the clusters that the point and cluster PVS queries
// reach; after a failure it holds every cluster.
#include "kavroQueryFixture.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRegion.hpp"

#include <gtest/gtest.h>

#include <set>
#include <vector>

namespace Kavro::Test {
namespace {

using namespace Kavro::Runtime;
using Runtime::Vector3;
using Runtime::Vector4;

// One tile of four leaves (split x, then y), each its own cell and cluster; PVS rows over
// objects and clusters; leaf 2 has no group.
TomeWorld makeFillWorld() {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {8, 8, 8}};
    WorldTile tile;
    // Leaf, cell and cluster share one index here, so a leaf number can be read directly as its
    // cluster number.
    tile.tree = WorldTree::grid({0, 1});
    tile.cells.resize(4);
    tile.clusterFirstCell = {0, 1, 2, 3};
    tile.pvsFlags = 3;
    // Maps a leaf to its PVS row: leaf 3 reads row 2, so its objects are {3} and its clusters {3,
    // 0}. Leaf 2 holds -1 and has no row, which gives the failing case.
    tile.leafGroup = {0, 1, -1, 2};
    tile.rowObjects = {{0}, {1}, {3}};
    tile.rowClusters = {{0, 2}, {1}, {3, 0}};
    world.tiles.push_back(tile);
    for (u32 o = 0; o < 4; ++o)
        world.objects.push_back({o, {1, 1, 1}, {2, 2, 2}});
    world.clusters.resize(4);
    return world;
}

// A centre lies well inside its leaf, so no result depends on which side a point on a split plane
// goes to. Leaf 0 spans (0, 0, 0) to (4, 4, 8) and gives (2, 2, 4).
Vector3 leafCentre(const TomeWorld& world, u32 leaf) {
    const WorldBox b = world.tiles[0].tree.leafBoxes(world.bounds)[leaf];
    return (b.min + b.max) * 0.5f;
}

std::set<u32> clustersOf(const Region& region, u32 total) {
    std::set<u32> set;
    for (u32 k = 0; k < total; ++k)
        if (region.testCluster(k))
            set.insert(k);
    return set;
}

class RegionFill : public ::testing::Test {
protected:
    // The division rounds down, so one more Vector4 covers the bytes left over. m_world has to be
    // declared before m_fixture, which is built from it.
    RegionFill() : m_world(makeFillWorld()), m_fixture(m_world), m_block(Region::bytesFor(4) / sizeof(Vector4) + 1) {
        m_region = new (m_block.data()) Region(4);
        m_region->setCluster(1);  // left over from before: the queries reset it
        m_fixture.query().setRegion(m_region);
    }
    // The region was built by placement new, so its destructor is called by hand; m_block then
    // releases the memory.
    ~RegionFill() override { m_region->~Region(); }

    TomeWorld m_world;
    QueryFixture m_fixture;
    std::vector<Vector4> m_block;
    Region* m_region = nullptr;
};

TEST_F(RegionFill, PointQueriesFillTheRowsClusters) {
    struct Case {
        u32 leaf;
        bool objectList;
        i32 result;
        std::set<u32> clusters;
    };
    // The leaf 3 case passes no object list: the region has to be filled even when nothing else is
    // asked for.
    const Case cases[] = {
        {0, true, ERROR_OK, {0, 2}},  {1, true, ERROR_OK, {1}},  {3, false, ERROR_OK, {0, 3}},
        {2, true, ERROR_NO_PVS_GROUP, {0, 1, 2, 3}},  // failed: every cluster
    };
    for (const Case& c : cases) {
        const Vector3 p = leafCentre(m_world, c.leaf);
        ObjectList objects(4);
        EXPECT_EQ(c.result, m_fixture.query().queryPoint(METHOD_PVS, c.objectList ? objects.list() : nullptr, nullptr, &p))
            << "leaf " << c.leaf;
        // One region serves the whole loop, so bits left by an earlier case would show up here.
        EXPECT_EQ(c.clusters, clustersOf(*m_region, 4)) << "leaf " << c.leaf;
        EXPECT_EQ(m_fixture.arenaTop(), m_fixture.arenaMark());
    }
    const Vector3 outside(20, 1, 1);
    EXPECT_EQ(ERROR_OUTSIDE, m_fixture.query().queryPoint(METHOD_PVS, nullptr, nullptr, &outside));
    EXPECT_EQ((std::set<u32>{0, 1, 2, 3}), clustersOf(*m_region, 4));
}

TEST_F(RegionFill, ClusterQueriesFillTheirRowsClusters) {
    struct Case {
        u32 cluster;
        i32 result;
        std::set<u32> clusters;
    };
    // Cluster 3 leads through leaf 3 to row 2. Cluster 9 is past the world's four clusters, so the
    // query fails and the region ends up full.
    for (const Case& c : {Case{0, ERROR_OK, {0, 2}}, Case{3, ERROR_OK, {0, 3}}, Case{9, ERROR_OUTSIDE, {0, 1, 2, 3}}}) {
        EXPECT_EQ(c.result, m_fixture.query().queryClusterPvs(METHOD_PVS, nullptr, nullptr, c.cluster)) << c.cluster;
        EXPECT_EQ(c.clusters, clustersOf(*m_region, 4)) << c.cluster;
        EXPECT_EQ(m_fixture.arenaTop(), m_fixture.arenaMark());
    }
}

TEST_F(RegionFill, ARegionWithoutRoomTakesNoBitsAndStillServes) {
    // A default region has no room for cluster bits. The object list must still come from row 0,
    // which holds object 0.
    Region small;
    m_fixture.query().setRegion(&small);
    const Vector3 p = leafCentre(m_world, 0);
    ObjectList objects(4);
    EXPECT_EQ(ERROR_OK, m_fixture.query().queryPoint(METHOD_PVS, objects.list(), nullptr, &p));
    EXPECT_EQ(std::vector<u32>{0}, objects.values());
    EXPECT_FALSE(small.hasClusterBits());
    EXPECT_EQ(ERROR_OK, m_fixture.query().queryClusterPvs(METHOD_PVS, nullptr, nullptr, 0));
}

} // namespace
} // namespace Kavro::Test
