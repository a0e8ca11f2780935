// Shapes of scene that once kept a cell's hierarchy busy or deep: many objects of one box
// (they settle in the first request, with a handful of nodes), node indices at the limit a
// request can address (no node is made past it, and every object stays found), and one
// object far away from the rest (the hierarchy is as shallow as before once it leaves).
#include "kavroDatabaseChurn.hpp"
#include "kavroDatabaseTestAccess.hpp"

#include <algorithm>

using namespace KavroTest;

namespace {

// Runs requests until no node of the cell is dirty and no node waits on the deleted list;
// returns the requests it took, or -1 when maxRequests were not enough.
i32 settle(DatabaseScene& scene, i32 cell, i32 maxRequests) {
    for (i32 r = 1; r <= maxRequests; ++r) {
        scene.request(cell);
        bool dirty = false;
        for (DatabaseNode* n = scene.database(cell).dirtyHead(); n && !dirty; n = n->dirtyNext)
            dirty = Database::record(n).dirty != 0;
        if (!dirty && !Database::deletedHead())
            return r;
    }
    return -1;
}

// Every object of the cell is found by a query over its own bounds, and over the cell's.
void expectEveryObjectFound(DatabaseScene& scene, i32 cell) {
    const DatabaseWalker walker;
    AABB all = scene.database(cell).root()->box;
    expectNoFalseNegatives(scene, walker, cell, all);
    for (i32 o = 0; o < scene.objectCount() && !testing::Test::HasFatalFailure(); ++o)
        if (scene.cellOf(o) == cell)
            expectNoFalseNegatives(scene, walker, cell, DatabaseObjects::bounds(o));
}

i32 depth(i32 index) {
    const DatabaseNodeRecord& r = Database::record(index);
    i32 below = 0;
    for (i32 child : r.child)
        if (child != kNoNode)
            below = std::max(below, depth(child));
    return below + 1;
}

// Lowers the node index limit to the indices in use plus headroom for one scope.
class NodeIndexLimit {
public:
    explicit NodeIndexLimit(i32 headroom) { DatabaseTestAccess::setNodeIndexLimit(Database::getLiveNodeCount() + headroom); }
    ~NodeIndexLimit() { DatabaseTestAccess::setNodeIndexLimit(kMaxNodeIndices); }
    NodeIndexLimit(const NodeIndexLimit&) = delete;
    NodeIndexLimit& operator=(const NodeIndexLimit&) = delete;
};

TEST(DatabaseShapes, ObjectsOfOneBoxSettleInTheFirstRequest) {
    struct Case {
        const char* name;
        i32 objects;
        bool coincident;  // otherwise distinct boxes that all overlap in the middle
        i32 maxRequests;
        i32 maxNodes;
    };
    const Case cases[] = {
        {"201 of one box", 201, true, 1, 16},
        {"1000 of one box", 1000, true, 1, 16},
        {"300 overlapping boxes", 300, false, 40, 4000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseScene scene;
        const i32 cell = scene.addCell();
        for (i32 i = 0; i < c.objects; ++i) {
            const f32 d = c.coincident ? 0.0f : 0.01f * f32(i);
            scene.addObject(cell, box(-5 - d, -5, -5, 5 + d, 5 + d, 5));
        }
        EXPECT_NE(settle(scene, cell, c.maxRequests), -1);
        EXPECT_LE(scene.database(cell).nodeCount(), c.maxNodes);
        EXPECT_LE(Database::getLiveNodeCount(), c.maxNodes);
        expectEveryObjectFound(scene, cell);
        // Settled: later requests change nothing.
        const i32 nodes = Database::getLiveNodeCount();
        for (i32 r = 0; r < 5; ++r)
            scene.request(cell);
        EXPECT_EQ(Database::getLiveNodeCount(), nodes);
        if (!c.coincident) {
            EXPECT_FALSE(scene.database(cell).root()->isLeaf()) << "overlapping distinct boxes are still split";
        }
    }
}

TEST(DatabaseShapes, NoNodeIndexPastTheLimitAndEveryObjectStaysFound) {
    struct Case {
        const char* name;
        i32 headroom;
        bool farObject;  // one object far outside the root, so the root would grow
    };
    const Case cases[] = {
        {"no index left: the crowded root is not split", 0, false},
        {"one index left: one child of a split", 1, false},
        {"a few left, then growth towards a far object", 5, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseScene scene;
        const i32 cell = scene.addCell();
        scene.request(cell);
        Random random;
        random.seed(5);
        {
            NodeIndexLimit limit(c.headroom);
            const i32 ceiling = Database::getLiveNodeCount() + c.headroom;
            for (i32 i = 0; i < 300; ++i) {
                const f32 x = 100 * random.nextFloat(), y = 100 * random.nextFloat();
                scene.addObject(cell, box(x, y, 0, x + 2, y + 2, 2));
            }
            for (i32 r = 0; r < 20; ++r)
                scene.request(cell);
            EXPECT_LE(Database::getLiveNodeCount(), ceiling);
            if (c.headroom == 0) {
                EXPECT_TRUE(scene.database(cell).root()->isLeaf());
                EXPECT_EQ(Database::record(scene.database(cell).root()).instanceCount, 300);
            }
            if (c.farObject) {
                const i32 far = scene.addObject(cell, box(5000, 5000, 0, 5001, 5001, 1));
                for (i32 r = 0; r < 20; ++r)
                    scene.request(cell);
                EXPECT_LE(Database::getLiveNodeCount(), ceiling);
                EXPECT_TRUE(scene.database(cell).root()->box.contains(DatabaseObjects::bounds(far)));
            }
            expectEveryObjectFound(scene, cell);
        }
        // With room again the hierarchy takes its usual shape.
        EXPECT_NE(settle(scene, cell, 200), -1);
        EXPECT_FALSE(scene.database(cell).root()->isLeaf());
        expectEveryObjectFound(scene, cell);
    }
}

TEST(DatabaseShapes, HierarchyIsAsShallowAsBeforeOnceAFarObjectLeaves) {
    DatabaseScene scene;
    const i32 cell = scene.addCell();
    Random random;
    random.seed(11);
    for (i32 i = 0; i < 500; ++i) {
        const f32 x = 100 * random.nextFloat(), y = 100 * random.nextFloat(), z = 10 * random.nextFloat();
        scene.addObject(cell, box(x, y, z, x + 2, y + 2, z + 2));
    }
    ASSERT_NE(settle(scene, cell, 100), -1);
    const i32 before = depth(scene.cell(cell).getRootNodeIndex());

    const i32 far = scene.addObject(cell, box(1e30f, 1e30f, 1e30f, 1e30f, 1e30f, 1e30f));
    ASSERT_NE(settle(scene, cell, 200), -1);
    EXPECT_GT(depth(scene.cell(cell).getRootNodeIndex()), before + 100);
    expectEveryObjectFound(scene, cell);

    scene.removeObject(far);
    ASSERT_NE(settle(scene, cell, 200), -1);
    EXPECT_LE(depth(scene.cell(cell).getRootNodeIndex()), before + 1);
    expectEveryObjectFound(scene, cell);
}

} // namespace
