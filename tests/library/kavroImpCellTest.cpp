// Cells: the cell list, camera references, objects entering and leaving, and destruction
// of a cell that still holds cameras and objects.
#include "kavroObjectStoreFixture.hpp"

using namespace KavroTest;

namespace {

using ImpCellTest = ObjectStoreTest;

std::vector<ImpCell*> cellList() {
    std::vector<ImpCell*> out;
    for (ImpCell* c = g_cellList; c; c = c->getNext()) {
        if (c->getNext()) {
            EXPECT_EQ(c->getNext()->getPrevious(), c);
        }
        out.push_back(c);
    }
    return out;
}

TEST_F(ImpCellTest, NewCellsGoToTheHeadOfTheListAndLeaveItFromAnywhere) {
    ASSERT_EQ(g_cellList, nullptr);
    ImpCell& a = cell();
    ImpCell& b = cell();
    ImpCell& c = cell();
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{&c, &b, &a}));
    EXPECT_EQ(g_cellList->getPrevious(), nullptr);
    EXPECT_EQ(liveCount(kLiveCells), liveCellsAtStart + 3);
    destroyCell(b);
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{&c, &a}));
    destroyCell(c);
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{&a}));
    EXPECT_EQ(a.getPrevious(), nullptr);
    EXPECT_EQ(liveCount(kLiveCells), liveCellsAtStart + 1);
}

TEST_F(ImpCellTest, ACameraAddedTwiceHoldsOneReference) {
    ImpCell& c = cell();
    TestCamera camera;
    c.addCamera(&camera);
    c.addCamera(&camera);
    EXPECT_EQ(camera.getReferenceCount(), 2);
    EXPECT_EQ(c.cameraCount(), 1u);
    c.removeCamera(&camera);
    EXPECT_EQ(camera.getReferenceCount(), 1);
    EXPECT_FALSE(c.hasCamera(&camera));
    EXPECT_FALSE(camera.destroyed);
}

TEST_F(ImpCellTest, DestroyingACellLeavesItsCamerasAndObjectsAliveInNoCell) {
    ImpCell& doomed = cell();
    ImpCell& other = cell();
    // More cameras than the set keeps inline, one of them released by the host.
    std::deque<TestCamera> cameras(12);
    for (TestCamera& camera : cameras)
        doomed.addCamera(&camera);
    TestCamera& released = cameras.front();
    released.applyRelease();
    ASSERT_FALSE(released.destroyed);
    TestCamera elsewhere;
    other.addCamera(&elsewhere);

    TestModel& m = boxModel();
    i32 settled = create(m), moving = create(m), stays = create(m);
    g_objectData.setCell(settled, &doomed);
    g_objectData.setCell(moving, &doomed);
    g_objectData.setCell(stays, &other);
    request(doomed, 0.0f);
    g_objectData.setMatrix(moving, translation(4, 0, 0));
    ASSERT_TRUE(listed(moving));
    const i32 instances = Database::getLiveInstanceCount();

    destroyCell(doomed);

    EXPECT_TRUE(released.destroyed);
    for (size_t i = 1; i < cameras.size(); ++i) {
        EXPECT_FALSE(cameras[i].destroyed);
        EXPECT_EQ(cameras[i].getReferenceCount(), 1);
    }
    EXPECT_EQ(elsewhere.getReferenceCount(), 2);
    for (i32 o : {settled, moving}) {
        SCOPED_TRACE(o);
        EXPECT_EQ(g_objectData.getCell(o), nullptr);
        EXPECT_FALSE(listed(o));
        EXPECT_FALSE(inDatabase(o));
        EXPECT_EQ(flags(o) & kObjectFree, 0u);
    }
    EXPECT_EQ(Database::getLiveInstanceCount(), instances - 2);
    EXPECT_EQ(g_objectData.getCell(stays), &other);
    EXPECT_EQ(m.getReferenceCount(), 4);
    EXPECT_EQ(liveCount(kLiveObjects), liveObjectsAtStart + 3);
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{&other}));

    // They can go into another cell later.
    g_objectData.setCell(moving, &other);
    request(other, 0.5f);
    EXPECT_TRUE(inDatabase(moving));
    expectBox(boundsOf(moving), {3.97f, -0.03f, -0.03f}, {6.03f, 4.03f, 6.03f});
    other.removeCamera(&elsewhere);
}

TEST_F(ImpCellTest, ObjectsEnterAndLeaveTheDatabaseWithTheirCell) {
    ImpCell& a = cell();
    ImpCell& b = cell();
    i32 o = create(boxModel());
    g_objectData.setCell(o, &a);
    EXPECT_EQ(g_objectData.getUnmatchedIndex(o), -1);
    request(a, 0.0f);
    EXPECT_TRUE(inDatabase(o));
    g_objectData.setCell(o, &b);
    EXPECT_EQ(dirtyList(a), std::vector<i32>{});
    EXPECT_EQ(dirtyList(b), (std::vector<i32>{o}));
    EXPECT_NE(flags(o) & kObjectExactUpdateDue, 0u);
    request(b, 0.1f);
    EXPECT_FALSE(listed(o));
    EXPECT_TRUE(inDatabase(o));
    g_objectData.setCell(o, nullptr);
    EXPECT_FALSE(inDatabase(o));
    EXPECT_FALSE(listed(o));
}

} // namespace
