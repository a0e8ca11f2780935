// The region entry points at their edges: lists refused, absent or full, a full arena,
// shapes on split planes and beyond the data, regionTouchesBox, and the leaf drawings.
#include "kavroDebugRenderer.hpp"
#include "kavroQueryFixture.hpp"
#include "kavroRecordingRenderer.hpp"
#include "kavroRegion.hpp"
#include "kavroRegionScene.hpp"
#include "kavroRegionTraversal.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <vector>

namespace Kavro::Test {
namespace {

using Runtime::Query;
using Runtime::Region;
using Runtime::RegionShape;
using Runtime::Vector3;
using Runtime::Vector4;

// A region in a block sized for the data's clusters.
class RegionBlock {
public:
    // The division rounds down, so one more element covers the remainder of the bytes the region
    // needs.
    explicit RegionBlock(u32 clusters)
        : m_storage(Region::bytesFor(clusters) / sizeof(Vector4) + 1), m_region(new (m_storage.data()) Region(clusters)) {}
    // Placement new leaves the destructor call to this class; it runs before the vector, a member,
    // frees the memory.
    ~RegionBlock() { m_region->~Region(); }
    Region& operator*() const { return *m_region; }
    Region* operator->() const { return m_region; }
    Region* get() const { return m_region; }

private:
    // Must stay declared before m_region: members are initialised in declaration order, and the
    // region is built inside this buffer.
    std::vector<Vector4> m_storage;
    Region* m_region;
};

std::vector<u32> sorted(std::vector<u32> v) {
    std::sort(v.begin(), v.end());
    return v;
}

class RegionEntryPoints : public ::testing::Test {
protected:
    RegionEntryPoints() : m_world(makeRegionWorld(1)), m_fixture(m_world) {}
    Query& query() { return m_fixture.query(); }
    u32 clustersOfBox(const Vector3& min, const Vector3& max) {
        ObjectList list(8);
        EXPECT_EQ(Runtime::ERROR_OK, query().queryClustersInBox(list.list(), min, max));
        return u32(list.values().size());
    }

    // Declared before m_fixture, which is constructed from it; swapping the two would hand the
    // fixture a world that does not exist yet.
    TomeWorld m_world;
    QueryFixture m_fixture;
};

TEST_F(RegionEntryPoints, ListsAreTestedBeforeTheQuery) {
    u32 storage[4] = {7, 7, 7, 7};
    // Two ways for a list to be unusable: storage with capacity 0, and a capacity of 4 without
    // storage. Both give ERROR_EMPTY, unlike a null list pointer, which is allowed.
    Runtime::IndexList noRoom(storage, 0), noData(nullptr, 4);
    const Vector3 lo(0, 0, 0), hi(40, 40, 20);
    EXPECT_EQ(Runtime::ERROR_EMPTY, query().queryObjectsInBox(&noRoom, lo, hi));
    EXPECT_EQ(Runtime::ERROR_EMPTY, query().queryClustersInSphere(&noData, lo, 5));
    EXPECT_EQ(7u, storage[0]);
    EXPECT_EQ(Runtime::ERROR_OK, query().queryObjectsInBox(nullptr, lo, hi)) << "a null list collects nothing";
    EXPECT_EQ(Runtime::ERROR_OK, query().queryClustersAtPoint(nullptr, Vector3(5, 5, 5)));
    EXPECT_EQ(Runtime::ERROR_EMPTY, query().queryObjectsInRegion(nullptr, nullptr)) << "no region";
    EXPECT_EQ(Runtime::ERROR_EMPTY, query().queryClustersInFrustum(nullptr, nullptr)) << "no camera";

    // The box holds more objects than this list: the query reports ERROR_CAPACITY but keeps the
    // object that fitted, which must be one that the roomy list also contains.
    ObjectList one(1);
    EXPECT_EQ(Runtime::ERROR_CAPACITY, query().queryObjectsInBox(one.list(), lo, hi)) << "a full list is reported";
    ASSERT_EQ(1u, one.values().size());
    ObjectList all(64);
    query().queryObjectsInBox(all.list(), lo, hi);
    const std::vector<u32> every = all.values();
    EXPECT_TRUE(std::count(every.begin(), every.end(), one.values()[0]));
    // The same query object reported ERROR_CAPACITY earlier; with 64 places it returns ERROR_OK,
    // so an error belongs to one call.
    EXPECT_EQ(Runtime::ERROR_OK, query().queryObjectsInBox(all.list(), lo, hi)) << "the error does not stay";
}

TEST_F(RegionEntryPoints, AFullArenaIsReportedAndLeavesNothingTaken) {
    // Leave less room than the walk needs.
    const u32 room = u32(query().getArenaEnd() - query().getArenaTop());
    // The arena rounds the request up to a multiple of 16, which may use up to 15 of the 256 bytes
    // held back.
    void* filler = query().allocate(room - 256, false);
    ASSERT_NE(nullptr, filler);
    const u8* top = query().getArenaTop();
    ObjectList list(64);
    EXPECT_EQ(Runtime::ERROR_CAPACITY, query().queryObjectsInBox(list.list(), Vector3(0, 0, 0), Vector3(40, 40, 20)));
    EXPECT_EQ(Runtime::ERROR_CAPACITY, query().queryClustersInSphere(list.list(), Vector3(5, 5, 5), 3));
    RegionBlock region(m_world.totalClusters());
    // Cluster 0 lies in the tile with x and y below 20, away from the box at 30, so a completed
    // walk would answer false. True can come from the failed walk alone.
    region->setCluster(0);
    EXPECT_TRUE(query().regionTouchesBox(region.get(), Vector3(30, 30, 0), Vector3(31, 31, 1)))
        << "a walk that cannot run counts as touching";
    EXPECT_EQ(top, query().getArenaTop());
    query().release(filler);
}

TEST_F(RegionEntryPoints, SplitPlanesAndTheDataBorder) {
    struct Case {
        const char* what;
        Vector3 min, max;
        // Touching counts differently inside and at the border: a box starting at x = 20 skips the
        // tiles below the split at 20, yet one starting at x = 40, the data's outer face, still
        // gets cluster 5.
        std::vector<u32> clusters;
    };
    // Tiles: 0 = x < 20, y < 20 (clusters 0-2); 1 = x < 20, y > 20 (3, 4); 2 absent;
    // 3 = x > 20, y > 20 (5). The grid tile splits z at 10, x at 10, y at 10.
    const Case cases[] = {
        {"min on the top split: the lower tiles are not entered", {20, 0, 0}, {39, 39, 19}, {5}},
        {"max on the top split: the upper tiles are not entered", {1, 21, 1}, {20, 39, 19}, {3, 4}},
        {"touching the data's max face from outside", {40, 30, 5}, {45, 31, 6}, {5}},
        {"above the data over the one-leaf tile", {25, 25, 21}, {35, 35, 30}, {}},
        {"beside the data over the uneven tile", {5, 41, 5}, {6, 45, 6}, {}},
        {"over the absent tile only", {25, 5, 5}, {35, 15, 15}, {}},
        {"across the absent tile into the next", {25, 5, 5}, {35, 25, 15}, {5}},
    };
    for (const Case& c : cases) {
        ObjectList list(8);
        EXPECT_EQ(Runtime::ERROR_OK, query().queryClustersInBox(list.list(), c.min, c.max)) << c.what;
        EXPECT_EQ(c.clusters, sorted(list.values())) << c.what;
    }
    ObjectList atSplit(8), outside(8);
    query().queryObjectsAtPoint(atSplit.list(), Vector3(10, 5, 5));
    query().queryObjectsAtPoint(outside.list(), Vector3(10, 5, 25));
    // An object may belong to both leaves; the set merges it into one entry and yields ascending
    // order, which matches an answer that lists each object once.
    std::set<u32> both;
    for (u32 leaf : {0u, 2u})  // grid leaves on either side of x = 10 at y, z = 5
        for (u32 o : m_world.tiles[0].cells[leaf].objects)
            both.insert(o);
    EXPECT_EQ(std::vector<u32>(both.begin(), both.end()), sorted(atSplit.values()))
        << "a point on a split plane takes both leaves";
    EXPECT_TRUE(outside.values().empty()) << "a point outside the data takes nothing";
}

TEST_F(RegionEntryPoints, ClustersAtAPointByLookupOrByWalk) {
    for (const Vector3& p : {Vector3(5, 5, 5), Vector3(35, 35, 10), Vector3(30, 10, 10), Vector3(50, 5, 5)}) {
        ObjectList lookup(4), walk(4);
        ASSERT_EQ(Runtime::ERROR_OK, query().queryClustersAtPoint(lookup.list(), p));
        const u32 found = query().findCluster(p.data());
        // findCluster answers ~0u for a point in the absent tile, (30, 10, 10), or outside the
        // data, (50, 5, 5); the list is then empty.
        EXPECT_EQ(found == ~0u ? std::vector<u32>{} : std::vector<u32>{found}, lookup.values());
        RecordingRenderer renderer;
        // A renderer with mask 0 is attached for the second run, whose answer must equal the
        // first.
        query().setDebugRenderer(&renderer, 0);
        ASSERT_EQ(Runtime::ERROR_OK, query().queryClustersAtPoint(walk.list(), p));
        // The renderer is local to this pass of the loop, so the query, which outlives it, must
        // drop the pointer.
        query().setDebugRenderer(nullptr, 0);
        EXPECT_EQ(lookup.values(), walk.values());
    }
}

TEST_F(RegionEntryPoints, RegionTouchesBox) {
    const u32 total = m_world.totalClusters();
    RegionBlock tile3(total);
    tile3->setCluster(5);
    RegionBlock none(total);
    // A region built from a shape has no cluster bits here, so the shape alone decides. The box
    // starting at (6, 6, 6) is sqrt(3), about 1.73, from the sphere's centre and so within its
    // radius of 2.
    const Region sphere(RegionShape::sphere(Vector3(5, 5, 5), 2));
    const Region point(RegionShape::point(Vector3(5, 5, 5)));
    struct Case {
        const char* what;
        const Region* region;
        Vector3 min, max;
        bool touches;
    };
    const Case cases[] = {
        {"bits: a box over the cluster's leaf", tile3.get(), {30, 30, 5}, {31, 31, 6}, true},
        {"bits: a box over other clusters only", tile3.get(), {1, 1, 1}, {2, 2, 2}, false},
        {"bits: a box outside the data", tile3.get(), {30, 30, 25}, {31, 31, 26}, false},
        {"no cluster set", none.get(), {0, 0, 0}, {40, 40, 20}, false},
        {"no bits: any box the shapes accept", &sphere, {6, 6, 6}, {60, 60, 60}, true},
        {"no bits: a box the sphere misses", &sphere, {30, 30, 5}, {31, 31, 6}, false},
        {"a point refuses every box", &point, {0, 0, 0}, {10, 10, 10}, false},
        {"no region", nullptr, {100, 100, 100}, {101, 101, 101}, true},
    };
    const u8* top = m_fixture.arenaTop();
    for (const Case& c : cases) {
        EXPECT_EQ(c.touches, query().regionTouchesBox(c.region, c.min, c.max)) << c.what;
        EXPECT_EQ(top, m_fixture.arenaTop()) << c.what;
    }
}

TEST_F(RegionEntryPoints, ListedClustersAreDrawnLeafByLeaf) {
    RecordingRenderer renderer;
    // The box crosses x = 10 and y = 10 but stays under z = 10, so it meets the four lower leaves.
    const Vector3 lo(1, 1, 1), hi(12, 12, 4);  // the grid tile's leaves 0 to 3 (z < 10)
    for (u32 mask : {0u, u32(Query::DEBUG_LEAF_BOXES), u32(Query::DEBUG_CELL_BOXES)}) {
        // The three passes share the renderer, so drawings from an earlier mask must go first.
        renderer.drawings.clear();
        query().setDebugRenderer(&renderer, mask);
        ObjectList list(8);
        ASSERT_EQ(Runtime::ERROR_OK, query().queryClustersInBox(list.list(), lo, hi));
        query().setDebugRenderer(nullptr, 0);
        if (mask != Query::DEBUG_CELL_BOXES) {
            EXPECT_TRUE(renderer.drawings.empty()) << mask;
            continue;
        }
        // Every leaf of every listed cluster: a box and its centre, in the cluster's colour.
        std::vector<Drawing> expected;
        const std::vector<WorldBox> leaves = m_world.tiles[0].tree.leafBoxes(m_world.tileBox(0));
        const std::vector<u32> values = list.values();
        const std::set<u32> listed(values.begin(), values.end());
        ASSERT_EQ((std::set<u32>{0, 1}), listed);
        for (u32 leaf = 0; leaf < leaves.size(); ++leaf) {
            // Leaves 0 to 2 form cluster 0, leaves 3 and 4 cluster 1, the rest cluster 2. The box
            // does not reach leaf 4 (z > 10), but that leaf is drawn since its cluster is listed:
            // five leaves, ten drawings.
            const u32 cluster = leaf < 3 ? 0 : (leaf < 5 ? 1 : 2);
            if (!listed.count(cluster))
                continue;
            const Vector4 colour = Runtime::debugColor(cluster);
            expected.push_back({'b', {leaves[leaf].min, leaves[leaf].max}, colour});
            expected.push_back({'p', {(leaves[leaf].min + leaves[leaf].max) * 0.5f}, colour});
        }
        ASSERT_EQ(expected.size(), renderer.drawings.size());
        for (size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i].kind, renderer.drawings[i].kind) << i;
            EXPECT_EQ(expected[i].points, renderer.drawings[i].points) << i;
            EXPECT_EQ(expected[i].colour, renderer.drawings[i].colour) << i;
        }
    }
}

TEST_F(RegionEntryPoints, TheTraversalReportsTilesInOrderWithTheShapesStillCuttingThem) {
    // A box over the two lower-x tiles (reaching below the data) and a plane that holds the
    // whole data but not the box.
    Region region(RegionShape::box(Vector3(5, 5, -50), Vector3(15, 35, 15)));
    // The plane keeps z + 5 >= 0, so the data, from z = 0 up, lies wholly inside it, while the box
    // reaches down to z = -50 and sticks out.
    ASSERT_TRUE(region.addShape(RegionShape::plane(Vector4(0, 0, 1, 5))));
    ASSERT_EQ(2, region.getShapeCount());
    Runtime::RegionTraversal walk(query(), region, nullptr, false);
    std::vector<u32> tiles, masks;
    u32 mask = 0;
    for (u32 t = walk.nextTile(&mask); t != Runtime::RegionTraversal::kNoTile; t = walk.nextTile(&mask)) {
        tiles.push_back(t);
        masks.push_back(mask);
    }
    EXPECT_EQ((std::vector<u32>{0, 1}), tiles);
    // Bit i stands for shape i: 1 is the box alone, 3 would be the box and the plane. The box
    // spans x from 5 to 15 of the tiles' 0 to 20, so it still cuts both.
    EXPECT_EQ((std::vector<u32>{1, 1}), masks) << "the plane holding the data is no longer tested";
}

} // namespace
} // namespace Kavro::Test
