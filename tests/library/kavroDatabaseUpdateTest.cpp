// The per-request reshaping: split choice, split and merge thresholds, distribution of
// straddlers, root growth and collapse, the freeing of deleted nodes with dense indices,
// the dirty-node budgets and the convergence of a static scene.
#include "kavroDatabaseScene.hpp"

#include "kavroAllocationCounter.hpp"
#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroRandom.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

using namespace Kavro;
using KavroTest::box;
using KavroTest::DatabaseScene;
using KavroTest::child;
using KavroTest::hasInstanceIn;
using KavroTest::instanceCount;
using KavroTest::setNodeBox;
using KavroTest::splitAt;

namespace {





// Six unit boxes at the origin and six at x = 9, the split-choice example.
void addTwoClusters(DatabaseScene& scene, i32 cell, i32 near, i32 far) {
    // The near objects are added before the far ones, so in an empty scene they take the object
    // indices 0 to near - 1 and the far ones follow. The tests that use this tell the clusters
    // apart by index alone.
    for (i32 i = 0; i < near; ++i)
        scene.addObject(cell, box(0, 0, 0, 1, 1, 1));
    for (i32 i = 0; i < far; ++i)
        scene.addObject(cell, box(9, 0, 0, 10, 1, 1));
}

// The union of the root's instances' bounds and the root's box, as update() refits it.
AABB refitBox(const Database& db) {
    // Starting from the current box means the result can grow but not shrink. Objects just added
    // are still in the root's own list, so the nodes below need no visit.
    AABB b = db.root()->box;
    for (DatabaseInstance* i = db.root()->instances; i; i = i->nodeNext)
        b.grow(DatabaseObjects::bounds(i->object));
    return b;
}

// Runs requests until no node of the cell is dirty and the deleted-node list is empty.
void settle(DatabaseScene& scene, i32 cell, i32 maxRequests) {
    // The dirty list belongs to the cell, but the deleted-node list is shared by all cells.
    // Deleted nodes leave it only after enough camera frames, so a cell without dirty nodes may
    // still need further requests.
    for (i32 r = 0; r < maxRequests; ++r) {
        scene.request(cell);
        bool dirty = false;
        // A listed node is not necessarily dirty: nodes already processed can stay in the list
        // with a zero flag. The flag in the record has to be read, since a non-empty list proves
        // nothing.
        for (DatabaseNode* n = scene.database(cell).dirtyHead(); n && !dirty; n = n->dirtyNext)
            dirty = Database::record(n).dirty != 0;
        if (!dirty && !Database::deletedHead())
            return;
    }
    // This fatal failure returns from the helper alone, so the calling test carries on with an
    // unsettled scene.
    FAIL() << "the scene did not settle in " << maxRequests << " requests";
}

// Walks every node reachable from the root.
template <class F>
void forEachNode(const DatabaseNode* n, F&& visit) {
    // A node is visited before its children, and the same visitor object is passed down by
    // reference, so counters it holds add up over the whole tree.
    visit(n);
    for (u32 side = 0; side < 2; ++side)
        if (const DatabaseNode* c = child(n, side))
            forEachNode(c, visit);
}

} // namespace

// The cost of a candidate is the number of boxes on each side times the surface area of that side.
// At 9 the lower part is 9 x 1 x 1 with area 38 and the upper a unit cube with area 6, so six
// boxes on each side cost 6 x 38 + 6 x 6 = 264.
TEST(DatabaseSplit, ChooseSplitPicksTheCheapestCandidateAsSearched) {
    DatabaseScene scene;
    AABB boxes[12];
    for (i32 i = 0; i < 6; ++i)
        boxes[i] = box(0, 0, 0, 1, 1, 1);
    for (i32 i = 6; i < 12; ++i)
        boxes[i] = box(9, 0, 0, 10, 1, 1);
    // This is the exact union of the boxes. Its surface area, 2 x (10 + 10 + 1) = 42, is the
    // factor in the starting best cost.
    const AABB node = box(0, 0, 0, 10, 1, 1);
    // Neither start value is a possible result here, so the checks below show that both outputs
    // were written.
    f32 position = -1;
    u32 axis = 7;
    // Limit floor(14.4) = 14, best 0.95 x 12 x 42 = 478.8. The candidates that fit the limit
    // cost 340 at 1, 286 at 5 and 264 at 9 (counts exclude the candidate's own event); y and
    // z have no candidate inside their 1% insets.
    EXPECT_TRUE(Database::chooseSplit(position, axis, 1.2f, node, boxes, 12));
    EXPECT_EQ(axis, 0u);
    // The position is a face of the far boxes, copied and not computed, so an exact comparison
    // holds.
    EXPECT_EQ(position, 9.0f);
    EXPECT_FALSE(Database::chooseSplit(position, axis, 1.2f, node, boxes, 0));

    // No candidate has fewer than 12 boxes on its two sides: a limit of 11 finds none and
    // leaves the defaults.
    EXPECT_FALSE(Database::chooseSplit(position, axis, 0.95f, node, boxes, 12));
    EXPECT_EQ(axis, 0u);
    EXPECT_EQ(position, 0.0f);
}

// The two cases sit on either side of the threshold: 6 + 5 = 11 instances leave the leaf whole and
// 6 + 6 = 12 split it.
TEST(DatabaseSplit, LeafSplitsFromTwelveInstancesToTheSidesItsObjectsTouch) {
    struct Case {
        i32 far;
        bool splits;
    };
    for (Case c : {Case{5, false}, Case{6, true}}) {
        SCOPED_TRACE(c.far);
        DatabaseScene scene;
        Database& db = scene.database(scene.addCell());
        addTwoClusters(scene, 0, 6, c.far);
        // The root has to enclose its new objects before it is processed, because the split is
        // searched inside the node's box.
        db.refitRoot(refitBox(db));
        // A budget of b takes b + 1 steps, so a budget of 0 processes just the root. Its new
        // children are not reshaped before they are checked.
        EXPECT_EQ(db.processDirtyNodes(0), 1);
        DatabaseNode* root = db.root();
        // The check is fatal because the lines after it follow the child pointers, which a leaf
        // does not have.
        ASSERT_EQ(!root->isLeaf(), c.splits);
        if (!c.splits)
            continue;
        EXPECT_EQ(Database::record(root).axis(), 0u);
        EXPECT_EQ(Database::record(root).splitPosition, 9.0f);
        EXPECT_EQ(root->instances, nullptr);
        // The near boxes lie below 9; the far ones touch 9 from above and so reach both.
        for (i32 o = 0; o < 6; ++o) {
            EXPECT_EQ(instanceCount(o), 1);
            EXPECT_TRUE(hasInstanceIn(o, child(root, 0)));
        }
        // The cost search counted the far boxes on the upper side alone, but distribution goes by
        // touch, so each of them ends up with two instances.
        for (i32 o = 6; o < 12; ++o) {
            EXPECT_EQ(instanceCount(o), 2);
            EXPECT_TRUE(hasInstanceIn(o, child(root, 0)) && hasInstanceIn(o, child(root, 1)));
        }
        scene.request();
    }
}

TEST(DatabaseSplit, LargeLeafSplitsAtTheMiddleOfItsLongestAxisUnlessItIsFlat) {
    {
        DatabaseScene scene;
        Database& db = scene.database(scene.addCell());
        // The last box starts at 0.5 x 200 = 100 and ends at 101. The union is 101 x 1 x 2, which
        // makes x the longest axis and (0 + 101) / 2 = 50.5 its middle.
        for (i32 i = 0; i < 201; ++i)
            scene.addObject(0, box(0.5f * f32(i), 0, 0, 0.5f * f32(i) + 1, 1, 2));
        db.refitRoot(refitBox(db));
        db.processDirtyNodes(0);
        ASSERT_FALSE(db.root()->isLeaf());
        EXPECT_EQ(Database::record(db.root()).axis(), 0u);
        EXPECT_EQ(Database::record(db.root()).splitPosition, 50.5f);
        scene.request();
    }
    {
        // A box of one subnormal per axis: the middle rounds to the minimum.
        DatabaseScene scene;
        Database& db = scene.database(scene.addCell());
        // Half of the smallest subnormal lies midway between it and zero, and rounding to even
        // gives zero.
        const f32 tiny = nextFloatAbove(0.0f);
        for (i32 i = 0; i < 201; ++i)
            scene.addObject(0, box(0, 0, 0, tiny, tiny, tiny));
        db.refitRoot(refitBox(db));
        db.processDirtyNodes(0);
        // A split at the minimum would give the lower child no extent and leave the upper one as
        // large as the node, so the node stays a leaf although it holds as many instances as the
        // one above.
        EXPECT_TRUE(db.root()->isLeaf());
        EXPECT_EQ(Database::record(db.root()).splitPosition, 0.0f);
        scene.request();
    }
}

TEST(DatabaseSplit, NodeWithNinetyFiveAncestorsIsNotSplit) {
    for (i32 depth : {94, 95}) {
        SCOPED_TRACE(depth);
        DatabaseScene scene;
        Database& db = scene.database(scene.addCell());
        DatabaseNode* n = db.root();
        setNodeBox(n, box(0, 0, 0, 10, 1, 1));
        // Each round adds one lower child and steps into it, so n ends up with exactly depth
        // ancestors.
        for (i32 d = 0; d < depth; ++d) {
            // The split lies at the top of the box's y range, so the lower side is the whole box.
            // The deepest node can therefore still hold both clusters, and depth is the one thing
            // that differs between the cases.
            Database::record(n).setAxis(1);
            Database::record(n).splitPosition = 1;
            n = db.createNode(n, 0);
        }
        addTwoClusters(scene, 0, 6, 6);
        // New objects start in the root, so their instances have to be carried down to the node
        // under test.
        for (i32 o = 0; o < 12; ++o)
            db.moveInstance(n, DatabaseObjects::firstInstance(o));
        // The split is called directly, so no root refit or collapse can alter the chain first.
        db.splitNode(n);
        EXPECT_EQ(n->isLeaf(), depth == 95);
        scene.request();
    }
}

TEST(DatabaseSplit, StraddlerWithEightInstancesStaysInTheParent) {
    for (i32 instances : {7, 8}) {
        SCOPED_TRACE(instances);
        DatabaseScene scene;
        Database& db = scene.addSplitCell(box(0, 0, 0, 10, 10, 10), 0, 5);
        DatabaseNode* root = db.root();
        i32 o = scene.addObject(0, box(4, 4, 4, 6, 6, 6));
        // The copies all go into the root, which is enough here because the limit looks at how
        // many instances the object has, not at where they are. The count starts at 1 because
        // adding the object made the first one.
        for (i32 k = 1; k < instances; ++k)
            db.addInstance(root, o);
        // Distribution replaces one instance by two. Seven become 7 - 1 + 2 = 8, which is allowed,
        // while eight would become nine.
        db.distributeInstance(DatabaseObjects::firstInstance(o));
        // Both cases finish with eight instances, so the count cannot tell them apart and the
        // placement has to.
        if (instances == 8) {
            EXPECT_EQ(instanceCount(o), 8);
            EXPECT_FALSE(hasInstanceIn(o, child(root, 0)) || hasInstanceIn(o, child(root, 1)));
        } else {
            EXPECT_EQ(instanceCount(o), 8);
            EXPECT_TRUE(hasInstanceIn(o, child(root, 0)) && hasInstanceIn(o, child(root, 1)));
        }
        scene.request();
    }
}

TEST(DatabaseSplit, ExactObjectsGoOnlyWhereTheirWorldBoxIs) {
    enum Where { kStays, kRemoved, kLower, kUpper, kBoth };
    // The world box lies inside the bounds, which straddle the split at x = 5 of the node
    // [0,10]^3 (and, for the objects that leave the node, reach out of it).
    struct Case {
        const char* name;
        AABB bounds;
        AABB world;
        i32 instances;
        Where where;
    };
    // Going by the bounds alone, both boxes would reach the two children, so any other outcome
    // below comes from the world box.
    const AABB straddling = box(4, 1, 1, 6, 2, 2);
    const AABB leaving = box(4, 1, 1, 12, 2, 2);
    const Case cases[] = {
        {"flat on the split, meets the node", straddling, box(5, 1, 1, 5, 2, 2), 1, kStays},
        {"flat on the split, two instances", straddling, box(5, 1, 1, 5, 2, 2), 2, kStays},
        {"outside the node, only instance", leaving, box(11, 1, 1, 12, 2, 2), 1, kStays},
        {"outside the node, two instances", leaving, box(11, 1, 1, 12, 2, 2), 2, kRemoved},
        {"lower half only", straddling, box(4, 1, 1, 4.5f, 2, 2), 1, kLower},
        {"upper half only", straddling, box(5.5f, 1, 1, 6, 2, 2), 1, kUpper},
        {"both halves", straddling, box(4, 1, 1, 6, 2, 2), 1, kBoth},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseScene scene;
        Database& db = scene.addSplitCell(box(0, 0, 0, 10, 10, 10), 0, 5);
        DatabaseNode* root = db.root();
        i32 o = scene.addObject(0, c.bounds, DatabaseObjects::kBoundsExact);
        scene.setWorldBox(o, c.world);
        // The second instance goes straight into the upper child, so the root still holds one to
        // distribute.
        if (c.instances == 2)
            db.addInstance(child(root, 1), o);
        // The object's list may start with either instance, so the one in the root is searched for
        // by its node.
        DatabaseInstance* first = nullptr;
        for (DatabaseInstance* i = DatabaseObjects::firstInstance(o); i; i = i->objectNext)
            if (i->node == root)
                first = i;
        ASSERT_NE(first, nullptr);
        const i32 before = instanceCount(o);
        db.distributeInstance(first);
        switch (c.where) {
        // An object stays in the parent when its world box is flat on the split, and also when it
        // misses the node but this is its last instance, since removal would leave the object in
        // no node at all.
        case kStays:
            EXPECT_TRUE(hasInstanceIn(o, root));
            EXPECT_EQ(instanceCount(o), before);
            break;
        // The instance in the upper child still represents the object, so the one in the root can
        // go and the count drops from two to one.
        case kRemoved:
            EXPECT_FALSE(hasInstanceIn(o, root));
            EXPECT_EQ(instanceCount(o), before - 1);
            break;
        case kLower:
        case kUpper:
            EXPECT_EQ(instanceCount(o), 1);
            EXPECT_TRUE(hasInstanceIn(o, child(root, c.where == kLower ? 0 : 1)));
            break;
        case kBoth:
            EXPECT_EQ(instanceCount(o), 2);
            EXPECT_TRUE(hasInstanceIn(o, child(root, 0)) && hasInstanceIn(o, child(root, 1)));
            break;
        }
        scene.expectValid();
    }
}

// Twelve is also the count from which a leaf splits. Merging at twelve would therefore produce a
// leaf that qualifies for splitting again at once.
TEST(DatabaseMerge, LeafChildrenMergeWhenFewerThanTwelveDistinctObjectsRemain) {
    // Children of 5 instances each over 7 distinct objects, and 3 or 5 other objects in the
    // parent: 10 distinct merge, 12 do not.
    for (i32 parentObjects : {3, 5}) {
        SCOPED_TRACE(parentObjects);
        DatabaseScene scene;
        Database& db = scene.addSplitCell(box(0, 0, 0, 10, 1, 1), 0, 5);
        DatabaseNode* root = db.root();
        DatabaseNode* low = child(root, 0);
        DatabaseNode* high = child(root, 1);
        for (i32 o = 0; o < 7; ++o) {
            // Objects 0 and 1 lie below the split, 2 to 4 span it from x = 4 to 6, and 5 and 6 lie
            // above it. Each child thus gets two objects of its own and the three shared ones.
            f32 x = o < 2 ? 1.0f : o < 5 ? 4.0f : 7.0f;
            scene.addObject(0, box(x, 0, 0, x + (o >= 2 && o < 5 ? 2.0f : 1.0f), 1, 1));
            DatabaseInstance* first = DatabaseObjects::firstInstance(o);
            db.moveInstance(o < 5 ? low : high, first);
            if (o >= 2 && o < 5)
                db.addInstance(high, o);
        }
        ASSERT_EQ(Database::record(low).instanceCount, 5);
        ASSERT_EQ(Database::record(high).instanceCount, 5);
        // These objects span the split at 5 but are not distributed, so they stay in the root and
        // count towards the merge.
        for (i32 k = 0; k < parentObjects; ++k)
            scene.addObject(0, box(4.5f, 0, 0, 5.5f, 1, 1));
        // The node is processed directly by its index, without a pass over the dirty list.
        db.updateDirtyNode(root->index());
        if (parentObjects == 3) {
            EXPECT_TRUE(root->isLeaf());
            // The children's ten instances shrink to seven because the second instance of each
            // shared object is dropped, and 7 + 3 = 10.
            EXPECT_EQ(Database::record(root).instanceCount, 10);
            for (i32 o = 0; o < 10; ++o)
                EXPECT_EQ(instanceCount(o), 1);
        } else {
            EXPECT_FALSE(root->isLeaf());
        }
        scene.request();
    }
}

TEST(DatabaseRoot, GrowsOneFaceARoundMinimumFacesFirst) {
    struct Case {
        const char* name;
        AABB object;
        i32 rounds;
        AABB root;
    };
    // Each round doubles the extent on one axis. In the second case [0,1] first becomes [-1,1] and
    // then [-1,3]; starting with +x would have ended at [-2,2]. In the third, z goes to -1 and
    // then -3 before y grows to 2.
    const Case cases[] = {
        {"three rounds along +x", box(5, 0.2f, 0.2f, 6, 0.8f, 0.8f), 3, box(0, 0, 0, 8, 1, 1)},
        {"-x before +x", box(-0.5f, 0.2f, 0.2f, 1.5f, 0.8f, 0.8f), 2, box(-1, 0, 0, 3, 1, 1)},
        {"-z before +y", box(0.2f, 0.2f, -3, 0.8f, 1.5f, 0.8f), 3, box(0, 0, -3, 1, 2, 1)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseScene scene;
        // The root is split so that it has children to keep. Growth then has to put new nodes
        // above it.
        Database& db = scene.addSplitCell(box(0, 0, 0, 1, 1, 1), 0, 0.5f);
        DatabaseNode* oldRoot = db.root();
        i32 o = scene.addObject(0, c.object);
        const i32 nodes = db.nodeCount();
        db.refitRoot(refitBox(db));
        // A round adds one node, the new root. The half that the old root does not cover gets no
        // node.
        EXPECT_EQ(db.nodeCount(), nodes + c.rounds);
        EXPECT_TRUE(db.root()->box.min == c.root.min);
        EXPECT_TRUE(db.root()->box.max == c.root.max);
        EXPECT_EQ(DatabaseObjects::firstInstance(o)->node, db.root());
        EXPECT_EQ(Database::record(oldRoot).parent() != kNoNode, true);
        scene.request();
    }
}

TEST(DatabaseRoot, FirstGrowthTakesTheMinimumXFaceWithTheOldRootAsUpperChild) {
    DatabaseScene scene;
    // The old root is split on y, so the x axis found below must belong to the new parent.
    Database& db = scene.addSplitCell(box(0, 0, 0, 1, 1, 1), 1, 0.5f);
    DatabaseNode* oldRoot = db.root();
    scene.addObject(0, box(-0.5f, 0.2f, 0.2f, 1.5f, 0.8f, 0.8f));
    db.refitRoot(refitBox(db));
    // This object needs two rounds, so the current root is the second new node. The first one is
    // reached as the old root's parent.
    const DatabaseNodeRecord& first = Database::record(Database::record(oldRoot).parent());
    EXPECT_EQ(first.axis(), 0u);
    // The first round turns [0,1] into [-1,1] and splits it at the old minimum, 0. The old root is
    // the upper half and nothing covers [-1,0].
    EXPECT_EQ(first.splitPosition, 0.0f);
    EXPECT_EQ(first.child[1], oldRoot->index());
    EXPECT_EQ(first.child[0], kNoNode);
    EXPECT_EQ(oldRoot->side(), 1u);
    scene.request();
}

TEST(DatabaseRoot, GrowthEndsForFarObjectsAndAtAOneUlpFace) {
    struct Case {
        const char* name;
        AABB root;
        AABB object;
        i32 maxRounds;
    };
    // Floats just above 8 are spaced twice as far apart as those just below it. Adding this
    // one-ulp extent to 8 lands midway between two floats, and rounding to even returns 8.
    const f32 belowEight = std::nextafter(8.0f, 0.0f);
    // Twenty doublings take an extent of 1 to 1048576, which is past the far object's end at
    // 1000001.
    const Case cases[] = {
        {"far object", box(0, 0, 0, 1, 1, 1), box(1e6f, 0.2f, 0.2f, 1e6f + 1, 0.8f, 0.8f), 20},
        // 8 plus the one-ulp extent rounds back to 8: doubling alone never moves the face.
        {"one ulp below 8", box(0, belowEight, 0, 1, 8, 1), box(0.2f, belowEight, 0.2f, 0.8f, 9, 0.8f), 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseScene scene;
        Database& db = scene.database(scene.addCell());
        setNodeBox(db.root(), c.root);
        // The box is set before the split because the children cover parts of it.
        splitAt(db, db.root(), 0, 0.5f);
        i32 o = scene.addObject(0, c.object);
        const i32 nodes = db.nodeCount();
        db.refitRoot(refitBox(db));
        // This is an upper bound and not an exact count: the test asks that growth ends, and that
        // the final box contains the object.
        EXPECT_LE(db.nodeCount(), nodes + c.maxRounds);
        EXPECT_TRUE(db.root()->box.contains(DatabaseObjects::bounds(o)));
        scene.request();
    }
}

TEST(DatabaseRoot, EmptyRootWithOneChildIsReplacedByIt) {
    DatabaseScene scene;
    Database& db = scene.addSplitCell(box(0, 0, 0, 10, 10, 10), 0, 5);
    DatabaseNode* oldRoot = db.root();
    DatabaseNode* low = child(oldRoot, 0);
    scene.addObject(0, box(1, 1, 1, 2, 2, 2));
    // Moving the instance down empties the root. Together with the deletion of the upper child,
    // this meets both conditions for the collapse.
    db.moveInstance(low, DatabaseObjects::firstInstance(0));
    db.deleteNode(child(oldRoot, 1));
    // The count is taken after the upper child's deletion, so the difference below is the old root
    // alone.
    const i32 nodes = db.nodeCount();
    db.collapseRoot();
    EXPECT_EQ(db.root(), low);
    EXPECT_EQ(db.nodeCount(), nodes - 1);
    EXPECT_EQ(Database::record(low).parent(), kNoNode);
    // Deleted nodes are appended, so the old root follows the upper child in the list and remains
    // there until it is old enough to be freed.
    EXPECT_EQ(DatabaseTestAccess::deletedTail(), oldRoot);
    scene.request();
}

// Records every broadcast and keeps a camera's node entries as the serial of the node that
// owns each entry, so that the entries can be checked against the records.
struct NodeEntryMirror : CameraHistoryBroadcast::Listener {
    std::vector<u32> entries;
    std::vector<std::pair<i32, i32>> swaps;
    // Existing entries survive a resize and added ones start at zero until they are reset for
    // their node.
    void resizeNodeEntries(i32 count) override { entries.resize(size_t(count), 0); }
    void resetNodeEntry(i32 node) override { entries[size_t(node)] = Database::record(node).serial; }
    // When two nodes exchange indices their entries must move with them, or each entry would
    // describe the other node.
    void swapNodeEntries(i32 a, i32 b) override {
        std::swap(entries[size_t(a)], entries[size_t(b)]);
        swaps.emplace_back(a, b);
    }
    void expectAligned() const {
        // A wrong size ends the check here, before the loop could index past the entries.
        ASSERT_EQ(entries.size(), size_t(Database::getLiveNodeCount()));
        for (i32 i = 0; i < Database::getLiveNodeCount(); ++i)
            if (Database::record(i).serial != 0) {
                EXPECT_EQ(entries[size_t(i)], Database::record(i).serial) << "node " << i;
            }
    }
};

TEST(DatabaseFreeing, FortyOldDeletedNodesAreFreedThirtyTwoThenEight) {
    NodeEntryMirror mirror;
    // The listener is set before the scene exists, so the mirror sees every node from the first
    // one on.
    CameraHistoryBroadcast::g_listener = &mirror;
    {
        DatabaseScene scene;
        // Twenty small cells first, so that their indices lie below the big cell's.
        for (i32 c = 0; c < 20; ++c)
            scene.addCell();
        const i32 big = scene.addCell();
        Random random;
        // The big cell's nodes take the highest indices. Freeing a small cell's node then has to
        // move a live node into the gap, which is the case the mirror checks.
        for (i32 i = 0; i < 600; ++i) {
            f32 x = random.nextFloat() * 100, y = random.nextFloat() * 100, z = random.nextFloat() * 100;
            scene.addObject(big, box(x, y, z, x + 1, y + 1, z + 1));
        }
        // Settling first empties the shared deleted list and ends the reshaping, so that later
        // changes in the live count come from the removed cells alone.
        settle(scene, big, 200);
        const u32 deletedAt = g_currentCameraFrame;
        for (i32 c = 0; c < 20; ++c)
            scene.removeCell(c);
        i32 deleted = 0;
        for (DatabaseNode* n = Database::deletedHead(); n; n = n->deletedNext)
            ++deleted;
        // Each empty cell owns two nodes, its root and its unbounded node, and 20 x 2 = 40.
        ASSERT_EQ(deleted, 40);
        const i32 live = Database::getLiveNodeCount();

        struct Step {
            u32 age;
            i32 freed;
        };
        // A node has to be more than 32 frames old, and one request frees at most 32 nodes. The
        // first step shows the age limit, the second the cap, the third the remaining 40 - 32 = 8
        // and the last an empty list.
        for (Step s : {Step{32, 0}, Step{33, 32}, Step{34, 8}, Step{35, 0}}) {
            SCOPED_TRACE(s.age);
            mirror.swaps.clear();
            const i32 before = Database::getLiveNodeCount();
            scene.request(big, deletedAt + s.age);
            EXPECT_EQ(Database::getLiveNodeCount(), before - s.freed);
            // Every freed node must announce exactly one swap. The loop below relies on this size
            // to index the list.
            ASSERT_EQ(mirror.swaps.size(), size_t(s.freed));
            // Each freed index takes the node with the highest index.
            for (i32 k = 0; k < s.freed; ++k)
                EXPECT_EQ(mirror.swaps[size_t(k)].second, before - 1 - k);
            mirror.expectAligned();
        }
        EXPECT_EQ(Database::getLiveNodeCount(), live - 40);
        EXPECT_EQ(Database::deletedHead(), nullptr);
    }
    // The global pointer is cleared after the scene has ended and before the mirror goes out of
    // scope, so it does not outlive its target.
    CameraHistoryBroadcast::g_listener = nullptr;
}

TEST(DatabaseFreeing, SwappingAnIndexWithItselfChangesNothingAndParentChildSwapsHold) {
    DatabaseScene scene;
    Database& db = scene.addSplitCell(box(0, 0, 0, 10, 10, 10), 0, 5);
    DatabaseNode* root = db.root();
    DatabaseNode* low = child(root, 0);
    // The lower child now has a parent and children of its own, so its swaps have to correct links
    // in both directions.
    splitAt(db, low, 1, 5);
    Database::swapNodeIndices(low->index(), low->index());
    scene.expectValid();
    // A parent and its child, then a child and its sibling, exchange indices.
    Database::swapNodeIndices(root->index(), low->index());
    scene.expectValid();
    // Both indices are read anew because the previous swap moved records. Here the two child links
    // to correct sit in one parent record.
    Database::swapNodeIndices(Database::record(low).child[0], Database::record(low).child[1]);
    scene.expectValid();
    // A swap changes the indices but not the node objects, so pointers held from before remain
    // good.
    EXPECT_EQ(db.root(), root);
    EXPECT_EQ(child(root, 0), low);
}

TEST(DatabaseBudget, FirstUpdateTakesTenThousandAndOneStepsLaterOnesANodeCountShare) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    EXPECT_EQ(db.dirtyBudget(), 10000);
    Random random;
    for (i32 i = 0; i < 3000; ++i) {
        f32 x = random.nextFloat() * 100, y = random.nextFloat() * 100, z = random.nextFloat() * 100;
        scene.addObject(0, box(x, y, z, x + 1, y + 1, z + 1));
    }
    // The first update organises the whole cell.
    scene.request();
    for (DatabaseNode* n = db.dirtyHead(); n; n = n->dirtyNext)
        ASSERT_EQ(Database::record(n).dirty, 0u);
    // With at least 256 nodes the share is at least 4, so it differs from the smallest possible
    // budget.
    ASSERT_GE(db.nodeCount(), 64 * 4);
    EXPECT_EQ(db.dirtyBudget(), db.nodeCount() >> 6);

    // One leaf at the head of an otherwise empty list, with the longest delay: each step
    // takes one off it, so the delay left shows the steps taken.
    while (db.dirtyHead())
        db.processDirtyNodes(1000);
    DatabaseNode* leaf = nullptr;
    forEachNode(db.root(), [&](const DatabaseNode* n) {
        if (!leaf && n->isLeaf() && n->instances)
            leaf = const_cast<DatabaseNode*>(n);
    });
    ASSERT_NE(leaf, nullptr);
    struct Case {
        bool first;
        i32 steps;
    };
    // Later budgets are the node count over 64 (at most 100), the first 10000; a budget
    // of b takes b + 1 steps.
    const i32 laterBudget = std::min(db.nodeCount() / 64, 100);
    // The second case sets the first-update state again on a cell that is already organised, so
    // the large budget can be measured by the same delays.
    for (Case c : {Case{false, laterBudget + 1}, Case{true, 10001}}) {
        SCOPED_TRACE(c.first);
        const u32 kMaxDelay = 255;
        i32 leaves = 0;
        // Enough delayed leaves to outlast the budget.
        forEachNode(db.root(), [&](const DatabaseNode* n) {
            // A leaf absorbs 255 steps of delay and one of processing, 256 in all. For 10001
            // steps, 39 leaves give 9984, so a fortieth is marked and the list can take 10240. A
            // handful of steps needs one leaf.
            if (n->isLeaf() && n->instances && leaves * i32(kMaxDelay + 1) <= c.steps) {
                db.markDirty(const_cast<DatabaseNode*>(n));
                const_cast<DatabaseNode*>(n)->setDelay(kMaxDelay);
                ++leaves;
            }
        });
        DatabaseTestAccess::setFirstUpdate(db, c.first);
        db.update();
        i32 taken = 0;
        // A node still dirty has used as many steps as its delay has lost: 250 left means 5 taken.
        // A listed node that is no longer dirty has used all 256.
        for (DatabaseNode* n = db.dirtyHead(); n; n = n->dirtyNext)
            taken += Database::record(n).dirty ? i32(kMaxDelay - n->delay()) : i32(kMaxDelay + 1);
        EXPECT_EQ(taken, c.steps);
        scene.expectValid(0);
        // The list is emptied so that leftovers of this case do not absorb steps of the next.
        while (db.dirtyHead())
            db.processDirtyNodes(1000);
    }
    // The last case set the state to true, so this shows that the update itself clears it.
    EXPECT_FALSE(db.isFirstUpdate());
}

TEST(DatabaseBudget, LaterBudgetIsCappedAtOneHundred) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    Random random;
    for (i32 i = 0; i < 24000; ++i) {
        f32 x = random.nextFloat() * 400, y = random.nextFloat() * 400, z = random.nextFloat() * 20;
        scene.addObject(0, box(x, y, z, x + 1, y + 1, z + 1));
    }
    scene.request();
    // The rest of the organisation without a budget; then only dirty nodes will be listed.
    while (db.dirtyHead())
        db.processDirtyNodes(100000);
    scene.expectValid(0);
    // From 64 x 101 = 6464 nodes on, the share alone would be at least 101, so the result of 100
    // below can come from the cap alone.
    ASSERT_GE(db.nodeCount(), 64 * 101);
    EXPECT_EQ(db.dirtyBudget(), 100);
    i32 marked = 0;
    forEachNode(db.root(), [&](const DatabaseNode* n) {
        // No delay is set on these leaves, so one step is enough to process each. Marking up to
        // 300 leaves plenty beyond the budget.
        if (n->isLeaf() && n->instances && marked < 300) {
            db.markDirty(const_cast<DatabaseNode*>(n));
            ++marked;
        }
    });
    // Each step meets one dirty node: 101 of them are processed.
    scene.request();
    i32 stillDirty = 0;
    for (DatabaseNode* n = db.dirtyHead(); n; n = n->dirtyNext)
        stillDirty += Database::record(n).dirty ? 1 : 0;
    // With 300 leaves marked, 199 remain. The equality also requires that processing a settled
    // leaf does not mark further nodes.
    EXPECT_EQ(stillDirty, marked - 101);
}

TEST(DatabaseConvergence, StaticGridSettlesWithSteadyNodesAndNoAllocation) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    for (i32 x = 0; x < 10; ++x)
        for (i32 y = 0; y < 10; ++y)
            for (i32 z = 0; z < 10; ++z)
                scene.addObject(0, box(f32(x) * 3, f32(y) * 3, f32(z) * 3, f32(x) * 3 + 1, f32(y) * 3 + 1,
                                       f32(z) * 3 + 1));
    scene.request();
    // An empty cell already has two nodes, so more than two means that the root was split.
    EXPECT_GT(Database::getLiveNodeCount(), 2);
    // Each of the 1000 objects has at least one instance, and those that span a split have more.
    EXPECT_GE(Database::getLiveInstanceCount(), 1000);
    settle(scene, 0, 100);

    // Every leaf is small or cannot be split.
    forEachNode(db.root(), [&](const DatabaseNode* n) {
        const DatabaseNodeRecord& r = Database::record(n);
        // Inner nodes and leaves below the crowding count are settled by definition. For the rest,
        // the split search has to come back empty.
        if (!n->isLeaf() || r.instanceCount < kCrowdedNodeInstances)
            return;
        std::vector<AABB> boxes;
        for (DatabaseInstance* i = n->instances; i; i = i->nodeNext)
            boxes.push_back(DatabaseObjects::bounds(i->object));
        f32 position;
        u32 axis;
        EXPECT_FALSE(Database::chooseSplit(position, axis, 1.2f, n->box, boxes.data(), i32(boxes.size())))
            << "leaf " << n->index() << " with " << r.instanceCount << " instances";
    });

    const i32 nodes = Database::getLiveNodeCount();
    // Counting starts after settling and after the vectors above are gone, so the counter covers
    // just the repeated requests on the unchanged scene.
    KavroTest::AllocationCounter counter;
    for (i32 r = 0; r < 100; ++r)
        scene.request();
    EXPECT_EQ(Database::getLiveNodeCount(), nodes);
    EXPECT_EQ(counter.allocs(), 0u);
    EXPECT_EQ(counter.frees(), 0u);
}
