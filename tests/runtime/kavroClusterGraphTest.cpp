// Reading the cluster graph: where a portal leads through the remap array and its slot,
// which portals a search may cross (slot checks, also against an absent tile; gates; the
// skip flag), and the portal listing with its bounded output.
#include "kavroClusterGraph.hpp"
#include "kavroClusterGraphWorld.hpp"
#include "kavroQueryFixture.hpp"

#include <gtest/gtest.h>

namespace Kavro::Test {
namespace {

using namespace Runtime;

// Tile index 0 = stored tile 0; tile index 1 = stored tiles 1 (slot 0, absent when asked)
// and 2 (slot 1). Each present tile has one cell and one cluster.
TomeWorld makeSlottedWorld(bool absentSlotZero) {
    // Splits the world once, so the top tree has two leaves, and the remap array sends leaf 0 to
    // tile index 0 and leaf 1 to tile index 1.
    TomeWorld world;
    world.topTree = WorldTree::grid({0});
    world.remap = {0, 1};
    // The slots of the stored tiles in order. A slot of 0 begins the next tile index, so the third
    // tile, with slot 1, shares tile index 1 with the second.
    for (i32 slot : {0, 0, 1}) {
        WorldTile tile;
        tile.slot = slot;
        tile.cells.resize(1);
        tile.clusterFirstCell = {0};
        world.tiles.push_back(tile);
    }
    world.tiles[1].present = !absentSlotZero;
    // Sized last, because the total is taken from the tiles and their clusters and has to match
    // the finished world.
    world.clusters.resize(world.totalClusters());
    return world;
}

// The plane and the rectangle are fixed values that the cases below do not look at; only the
// target and the slot check vary.
WorldPortal portalTo(u32 tile, u32 slot, bool check) {
    WorldPortal p;
    p.targetTile = tile;
    p.targetSlot = slot;
    p.slotCheck = check;
    p.plane = 2;
    p.sMin = 1, p.sMax = 3, p.tMin = 4, p.tMax = 6;
    return p;
}

TEST(ClusterGraph, TargetsAndSlotChecks) {
    struct Case {
        const char* name;
        bool absent;
        WorldPortal portal;
        bool passes;
    } cases[] = {
        {"slot check on an absent tile", true, portalTo(1, 1, true), false},
        {"no slot check past an absent tile", true, portalTo(1, 1, false), true},
        {"slot check, slot matches", false, portalTo(1, 0, true), true},
        {"slot check, slot differs", false, portalTo(1, 1, true), false},
        {"own tile", false, portalTo(0, 0, true), true},
    };
    for (const Case& c : cases) {
        TomeWorld world = makeSlottedWorld(c.absent);
        world.clusters[0].portals = {c.portal};
        QueryFixture f(world);
        ClusterGraph graph(f.query());
        ASSERT_EQ(world.totalClusters(), graph.getClusterCount()) << c.name;
        const ArrayView portals = graph.getPortals(0);
        ASSERT_EQ(1u, portals.count) << c.name;
        const Portal portal = ClusterGraph::getPortal(portals, 0);
        EXPECT_EQ(c.passes, graph.portalPasses(portal)) << c.name;
        const GraphOracle oracle{world, {}, {}};
        // The target is compared even for portals that may not be crossed: finding where a portal
        // leads does not depend on whether it passes.
        EXPECT_EQ(oracle.targetOf(c.portal), graph.getTarget(portal)) << c.name;
        // The expected value written in the case also tests the oracle, so the two cannot be wrong
        // together unnoticed.
        EXPECT_EQ(oracle.passes(c.portal), c.passes) << c.name << ": the oracle agrees";
    }
    QueryFixture f(makeSlottedWorld(false));
    EXPECT_EQ(0u, ClusterGraph(f.query()).getPortals(99).count) << "no such cluster: no portals";
}

TEST(ClusterGraph, ListsPassablePortalsWithinTheList) {
    TomeWorld world = makeClusterLine(2);
    // One portal of each kind from cluster 0: a plain one, one behind gate 1 and one with the skip
    // flag. With gate 1 open, the first two are listed in this order.
    addClusterPortal(world, 0, 1, {10, 20, 30});
    addGatePortal(world, 0, 2, 1);
    addClusterPortal(world, 0, 3, {40, 50, 60}).skip = true;
    QueryFixture f(world);
    // Bit n stands for gate n, so the value 2 has just the bit of gate 1 set.
    const u32 gates = 2;  // gate 1 open
    f.query().setGateBits(&gates);
    ClusterGraph graph(f.query());
    ClusterPortalRecord records[3] = {};
    // Room for three records, none written yet, and where to write them.
    ClusterPortalList list{3, 0, records};
    ASSERT_TRUE(graph.listClusterPortals(list, 0));
    ASSERT_EQ(2, list.count) << "the skipped portal is left out";
    EXPECT_EQ(1u, records[0].target);
    // A gate of -1 marks a portal that has no gate.
    EXPECT_EQ(-1, records[0].gate);
    for (u32 k = 0; k < 3; ++k) {
        // The portal was added with a single point, so both corners are 10, 20, 30.
        EXPECT_EQ(f32(10 * (k + 1)), records[0].cornerA[k]);
        EXPECT_EQ(f32(10 * (k + 1)), records[0].cornerB[k]);
        EXPECT_EQ(0.0f, records[1].cornerA[k]);
        EXPECT_EQ(0.0f, records[1].cornerB[k]);
    }
    EXPECT_EQ(2u, records[1].target);
    EXPECT_EQ(1, records[1].gate);
    // Two portals pass but there is room for one. The call reports false, and the count stays
    // within the room given.
    ClusterPortalList one{1, 0, records};
    EXPECT_FALSE(graph.listClusterPortals(one, 0)) << "no room for the second";
    EXPECT_EQ(1, one.count);
    const u32 closed = 0;
    // The graph was built before this change, yet the next listing follows it, so gate bits are
    // looked up when portals are listed and not when the graph is made.
    f.query().setGateBits(&closed);
    ClusterPortalList again{3, 0, records};
    EXPECT_TRUE(graph.listClusterPortals(again, 0));
    EXPECT_EQ(1, again.count) << "a closed gate is left out";
}

} // namespace
} // namespace Kavro::Test
