// The database's structure and object operations: a new cell's nodes, the placement of
// objects with valid, invalid and always-visible bounds, delayed reuse of node indices,
// updates after bounds changes, renaming, the node arrays and their statistics.
#include "kavroDatabaseScene.hpp"

#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroDataStream.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroStatistics.hpp"

#include <cmath>
#include <limits>
#include <memory>

using namespace Kavro;
using KavroTest::box;
using KavroTest::DatabaseScene;
using KavroTest::child;
using KavroTest::instanceCount;
using KavroTest::setNodeBox;
using KavroTest::splitAt;

namespace {

constexpr f32 kNaN = std::numeric_limits<f32>::quiet_NaN();
constexpr f32 kInf = std::numeric_limits<f32>::infinity();

DatabaseNode* nodeOf(i32 object) { return DatabaseObjects::firstInstance(object)->node; }

} // namespace

TEST(Database, NewCellHasADirtyListedRootAndAnUnlistedUnboundedNode) {
    DatabaseScene scene;
    const i32 live = Database::getLiveNodeCount();
    const i32 instances = Database::getLiveInstanceCount();
    Database& db = scene.database(scene.addCell());
    EXPECT_EQ(db.nodeCount(), 2);
    EXPECT_EQ(Database::getLiveNodeCount(), live + 2);
    EXPECT_EQ(Database::getLiveInstanceCount(), instances);
    EXPECT_EQ(readStatistic(QZ::LibraryDefs::STAT_LIVENODES), f32(live + 2));
    EXPECT_EQ(db.root()->index(), live);
    EXPECT_EQ(db.unboundedNode()->index(), live + 1);
    EXPECT_EQ(db.dirtyHead(), db.root());
    EXPECT_EQ(db.dirtyTail(), db.root());
    EXPECT_EQ(Database::record(db.root()).dirty, 1u);
    EXPECT_EQ(Database::record(db.unboundedNode()).dirty, 1u);
    EXPECT_EQ(db.root()->delay(), 0u);
    EXPECT_TRUE(db.isFirstUpdate());
    scene.expectValid();
}

TEST(Database, ObjectsGoToTheRootTheUnboundedNodeOrNowhere) {
    struct Case {
        const char* name;
        AABB bounds;
        u32 flags;
        bool inRoot;
        bool inUnbounded;
    };
    const Case cases[] = {
        {"valid", box(0, 0, 0, 1, 1, 1), 0, true, false},
        {"flat", box(0, 0, 0, 1, 0, 1), 0, true, false},
        {"min above max", box(0, 2, 0, 1, 1, 1), 0, false, false},
        {"nan", box(0, kNaN, 0, 1, 1, 1), 0, false, false},
        {"infinite", box(-kInf, 0, 0, 1, 1, 1), 0, false, false},
        {"always visible", box(0, 0, 0, 1, 1, 1), DatabaseObjects::kAlwaysVisible, false, true},
        {"always visible nan", box(kNaN, 0, 0, 1, 1, 1), DatabaseObjects::kAlwaysVisible, false, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DatabaseScene scene;
        Database& db = scene.database(scene.addCell());
        const i32 before = Database::getLiveInstanceCount();
        i32 o = scene.addObject(0, c.bounds, c.flags);
        EXPECT_EQ(instanceCount(o), c.inRoot || c.inUnbounded ? 1 : 0);
        EXPECT_EQ(Database::getLiveInstanceCount(), before + instanceCount(o));
        EXPECT_EQ(readStatistic(QZ::LibraryDefs::STAT_LIVEINSTANCES), f32(Database::getLiveInstanceCount()));
        if (c.inRoot) {
            EXPECT_EQ(nodeOf(o), db.root());
        }
        if (c.inUnbounded) {
            EXPECT_EQ(nodeOf(o), db.unboundedNode());
        }
        // Further updates leave an always-visible object where it is, whatever its bounds.
        scene.moveObject(o, box(5, 5, 5, 6, 6, 6));
        scene.request();
        if (c.inUnbounded) {
            EXPECT_EQ(instanceCount(o), 1);
            EXPECT_EQ(nodeOf(o), db.unboundedNode());
            ASSERT_NE(Database::record(db.unboundedNode()).objectIndices, nullptr);
            EXPECT_EQ(Database::record(db.unboundedNode()).objectIndices[0], u32(o));
        }
        scene.removeObject(o);
        EXPECT_EQ(Database::getLiveInstanceCount(), before);
        scene.request();
    }
}

TEST(Database, BoundsThatBecomeValidGetARootInstanceAndInvalidOnesLoseAll) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    i32 o = scene.addObject(0, box(kNaN, 0, 0, 1, 1, 1));
    scene.request();
    EXPECT_EQ(instanceCount(o), 0);
    EXPECT_EQ(Database::record(db.root()).dirty, 0u);

    scene.moveObject(o, box(0, 0, 0, 1, 1, 1));
    ASSERT_EQ(instanceCount(o), 1);
    EXPECT_EQ(nodeOf(o), db.root());
    EXPECT_EQ(Database::record(db.root()).dirty, 1u);
    scene.request();

    const i32 before = Database::getLiveInstanceCount();
    scene.moveObject(o, box(0, 0, 0, kInf, 1, 1));
    EXPECT_EQ(instanceCount(o), 0);
    EXPECT_EQ(Database::getLiveInstanceCount(), before - 1);
    // Removing an object without instances, or index -1, changes nothing.
    scene.cell(0).removeObject(o);
    scene.cell(0).removeObject(-1);
    EXPECT_EQ(Database::getLiveInstanceCount(), before - 1);
    scene.request();
}

// The unbounded node is dirty but not listed before the first update: taking it out of
// the list there must leave the listed root in place, or the root never gets its array.
TEST(Database, FirstUpdateKeepsTheListedRootAndGivesItsObjects) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    for (i32 i = 0; i < 5; ++i)
        scene.addObject(0, box(f32(i), 0, 0, f32(i) + 1, 1, 1));
    scene.request();
    const DatabaseNodeRecord& r = Database::record(db.root());
    ASSERT_EQ(r.instanceCount, 5);
    ASSERT_NE(r.objectIndices, nullptr);
    EXPECT_EQ(r.dirty, 0u);
    EXPECT_FALSE(db.isFirstUpdate());
    // The root took the objects' box.
    EXPECT_TRUE(db.root()->box.min == Vector3(0, 0, 0));
    EXPECT_TRUE(db.root()->box.max == Vector3(5, 1, 1));
}

TEST(Database, DeletedIndexIsReusedOnlyAfterThirtyTwoStamps) {
    DatabaseScene scene(100);
    scene.addCell();
    const i32 oldRoot = scene.database(0).root()->index();
    const i32 oldUnbounded = scene.database(0).unboundedNode()->index();
    scene.removeCell(0);

    struct Step {
        u32 frame;
        bool reusesRoot;
        i32 reusedIndex;
    };
    const Step steps[] = {{131, false, 0}, {132, true, oldRoot}, {50, true, oldUnbounded}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        g_currentCameraFrame = s.frame;
        const i32 live = Database::getLiveNodeCount();
        const u32 serial = DatabaseTestAccess::nextSerial();
        Database& db = scene.database(scene.addCell());
        if (s.reusesRoot) {
            EXPECT_EQ(db.root()->index(), s.reusedIndex);
            EXPECT_EQ(Database::getLiveNodeCount(), live + 1);
        } else {
            EXPECT_EQ(db.root()->index(), live);
            EXPECT_EQ(Database::getLiveNodeCount(), live + 2);
        }
        // The unbounded node always takes a fresh index.
        EXPECT_EQ(db.unboundedNode()->index(), Database::getLiveNodeCount() - 1);
        EXPECT_EQ(Database::record(db.root()).serial, serial);
        EXPECT_EQ(Database::record(db.root()).parent(), kNoNode);
        scene.expectValid();
    }
}

TEST(Database, NewIndicesResizeTheArraysAndEveryCameraReusedOnesResetTheirEntry) {
    struct Recorder : CameraHistoryBroadcast::Listener {
        std::vector<i32> resizes, resets;
        void resizeNodeEntries(i32 count) override { resizes.push_back(count); }
        void resetNodeEntry(i32 node) override { resets.push_back(node); }
    } recorder;
    DatabaseScene scene(10);
    CameraHistoryBroadcast::g_listener = &recorder;
    const i32 live = Database::getLiveNodeCount();
    scene.addCell();
    EXPECT_EQ(recorder.resizes, (std::vector<i32>{live + 1, live + 2}));
    EXPECT_EQ(recorder.resets, (std::vector<i32>{live, live + 1}));
    EXPECT_EQ(DatabaseTestAccess::nodes().count(), live + 2);
    EXPECT_EQ(DatabaseTestAccess::records().count(), live + 2);
    scene.removeCell(0);
    recorder.resizes.clear();
    recorder.resets.clear();
    g_currentCameraFrame = 42;
    scene.addCell();
    // The root takes the old root's index, the unbounded node a fresh one.
    EXPECT_EQ(recorder.resets, (std::vector<i32>{live, live + 2}));
    EXPECT_EQ(recorder.resizes, (std::vector<i32>{live + 3}));
    CameraHistoryBroadcast::g_listener = nullptr;
}

TEST(Database, ObjectLeavingItsLeafCollapsesToTheLowestEnclosingAncestor) {
    DatabaseScene scene;
    Database& db = scene.addSplitCell(box(0, 0, 0, 8, 8, 8), 0, 4);
    DatabaseNode* root = db.root();
    DatabaseNode* low = child(root, 0);
    splitAt(db, low, 1, 4);
    DatabaseNode* lowLow = child(low, 0);
    DatabaseNode* lowHigh = child(low, 1);

    // One object inside lowLow, one straddling both children of low.
    i32 inside = scene.addObject(0, box(1, 1, 1, 2, 2, 2));
    i32 straddler = scene.addObject(0, box(1, 3, 1, 2, 5, 2));
    db.moveInstance(lowLow, DatabaseObjects::firstInstance(inside));
    db.moveInstance(lowHigh, DatabaseObjects::firstInstance(straddler));
    db.addInstance(lowLow, straddler);
    scene.expectValid();

    // Moving within the node keeps the instance where it is.
    scene.moveObject(inside, box(1.5f, 1, 1, 2.5f, 2, 2));
    EXPECT_EQ(nodeOf(inside), lowLow);
    // Leaving lowLow for lowHigh: low is the lowest node holding the box.
    scene.moveObject(inside, box(1, 4.5f, 1, 2, 5, 2));
    EXPECT_EQ(instanceCount(inside), 1);
    EXPECT_EQ(nodeOf(inside), low);
    // Leaving low: up to the root.
    scene.moveObject(inside, box(5, 1, 1, 6, 2, 2));
    EXPECT_EQ(nodeOf(inside), root);
    // A box that stays inside its first node (lowLow) but no longer meets lowHigh
    // collapses to lowLow.
    ASSERT_EQ(nodeOf(straddler), lowLow);
    scene.moveObject(straddler, box(1, 1, 1, 2, 3, 2));
    EXPECT_EQ(instanceCount(straddler), 1);
    EXPECT_EQ(nodeOf(straddler), lowLow);
    EXPECT_EQ(Database::record(lowLow).dirty, 1u);
    scene.request();
}

TEST(Database, CleanLeafIsMarkedDirtyWhenItsLooseBoxNoLongerHoldsAnObject) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    i32 o = scene.addObject(0, box(0, 0, 0, 1, 1, 1));
    scene.addObject(0, box(3, 3, 3, 4, 4, 4));
    scene.request();
    DatabaseNode* root = db.root();
    ASSERT_TRUE(root->isLeaf());
    ASSERT_NE(root->looseBox, nullptr);
    // Inside the loose box: nothing to do.
    scene.moveObject(o, box(0.5f, 0.5f, 0.5f, 1, 1, 1));
    EXPECT_EQ(Database::record(root).dirty, 0u);
    // Processed again, the loose box shrinks to the objects, inside the root's box.
    db.markDirty(root);
    scene.request();
    ASSERT_NE(root->looseBox, nullptr);
    EXPECT_TRUE(root->looseBox->min == Vector3(0.5f, 0.5f, 0.5f));
    EXPECT_TRUE(root->box.min == Vector3(0, 0, 0));
    // Out of the loose box but inside the root: dirty again.
    scene.moveObject(o, box(0.2f, 0.5f, 0.5f, 1, 1, 1));
    EXPECT_TRUE(root->box.contains(DatabaseObjects::bounds(o)));
    EXPECT_EQ(Database::record(root).dirty, 1u);
    EXPECT_EQ(root->looseBox, nullptr);
    scene.request();
}

// An object kept in an inner root that moves partly outside the root still overlaps the
// root, so nothing else marks the root dirty: the root must refit, or a reader that culls
// by the root's box loses the object.
TEST(Database, ObjectOfAnInnerRootMovingOutOfItMakesTheRootRefit) {
    DatabaseScene scene;
    Database& db = scene.addSplitCell(box(0, 0, 0, 8, 8, 8), 0, 4);
    DatabaseNode* root = db.root();
    // Twelve small objects for the children keep the root from merging them.
    for (i32 k = 0; k < 12; ++k) {
        f32 x = k < 6 ? 0.5f : 6.5f;
        scene.addObject(0, box(x, f32(k % 6), 0, x + 1, f32(k % 6) + 1, 1));
    }
    i32 o = scene.addObject(0, box(3, 3, 3, 5, 5, 5));
    // Eight instances: the straddler stays in the root.
    for (i32 k = 0; k < 7; ++k)
        db.addInstance(root, o);
    scene.request();
    scene.request();
    ASSERT_EQ(nodeOf(o), root);
    ASSERT_EQ(Database::record(root).dirty, 0u);

    scene.moveObject(o, box(3, 3, 3, 5, 5, 9));
    EXPECT_EQ(Database::record(db.root()).dirty, 1u);
    scene.request();
    EXPECT_TRUE(db.root()->box.contains(DatabaseObjects::bounds(o)));
}

TEST(Database, RenameGivesEveryInstanceTheNewIndexAndMarksItsNodes) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    i32 o = scene.addObject(0, box(3, 3, 3, 5, 5, 5));
    db.addInstance(db.root(), o);
    i32 spare = scene.addObject(0, box(kNaN, 0, 0, 0, 0, 0));
    scene.request();
    scene.request();
    ASSERT_EQ(instanceCount(o), 2);
    for (DatabaseInstance* i = DatabaseObjects::firstInstance(o); i; i = i->objectNext)
        ASSERT_EQ(Database::record(i->node).dirty, 0u);

    scene.cell(0).renameObject(o, spare);
    for (DatabaseInstance* i = DatabaseObjects::firstInstance(o); i; i = i->objectNext) {
        EXPECT_EQ(i->object, spare);
        EXPECT_EQ(Database::record(i->node).dirty, 1u);
    }
    // The object store then exchanges the slots' bounds and links.
    std::swap(g_objectData.bounds(o), g_objectData.bounds(spare));
    std::swap(DatabaseObjects::firstInstance(o), DatabaseObjects::firstInstance(spare));
    scene.request();
    EXPECT_EQ(instanceCount(spare), 2);
    EXPECT_EQ(instanceCount(o), 0);
}

TEST(Database, NodeSetsDescribeBothNodeArraysForAReader) {
    DatabaseScene scene;
    Database& db = scene.database(scene.addCell());
    for (i32 i = 0; i < 40; ++i)
        scene.addObject(0, box(f32(i % 7), f32(i % 5), 0, f32(i % 7) + 1, f32(i % 5) + 1, 1));
    scene.request();
    DataStream stream;
    DataStreamWriter writer;
    DataStreamReader reader;
    writer.attach(&stream);
    reader.attach(&stream);
    Database::writeNodeSets(writer);
    writer.flush();
    auto nodes = std::make_unique<FastDataSet<DatabaseNode*>>();
    auto records = std::make_unique<FastDataSet<DatabaseNodeRecord>>();
    nodes->read(reader);
    records->read(reader);
    EXPECT_EQ(nodes->count(), Database::getLiveNodeCount());
    EXPECT_EQ(records->count(), Database::getLiveNodeCount());
    EXPECT_EQ(*nodes->get(db.root()->index()), db.root());
    for (i32 i = 0; i < records->count(); ++i)
        EXPECT_EQ(records->get(i), &Database::record(i));
    nodes->release();
    records->release();
}

TEST(Database, ExitFreesEveryDeletedNodeAndEmptiesTheArrays) {
    {
        // The scene destroys its cells, then Library::exit frees their nodes.
        DatabaseScene scene;
        for (i32 c = 0; c < 3; ++c) {
            scene.addCell();
            for (i32 i = 0; i < 30; ++i)
                scene.addObject(c, box(f32(i), 0, 0, f32(i) + 1, 1, 1));
            scene.request(c);
        }
    }
    EXPECT_EQ(Database::getLiveNodeCount(), 0);
    EXPECT_EQ(Database::getLiveInstanceCount(), 0);
    EXPECT_EQ(Database::deletedHead(), nullptr);
    EXPECT_EQ(DatabaseTestAccess::nodes().pageCapacity(), 0);
    EXPECT_EQ(DatabaseTestAccess::records().pageCapacity(), 0);
    EXPECT_EQ(g_nodePool.head(), nullptr);
    EXPECT_EQ(g_instancePool.head(), nullptr);
    EXPECT_EQ(g_aabbPool.head(), nullptr);
}
