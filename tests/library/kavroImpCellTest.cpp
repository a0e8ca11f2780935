// Cells: the cell list, camera references, objects entering and leaving, and destruction
// of a cell that still holds cameras and objects.
#include "kavroObjectStoreFixture.hpp"
#include "kavroStatistics.hpp"

using namespace KavroTest;

namespace {

using ImpCellTest = ObjectStoreTest;
using Defs = QZ::LibraryDefs;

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

// A live-object statistic once every command so far has been applied.
f32 live(Defs::Statistic statistic) {
    finishAPICommands();
    return QZ::Library::getStatistic(statistic);
}

TEST_F(ImpCellTest, NewCellsGoToTheHeadOfTheListAndLeaveItFromAnywhere) {
    ASSERT_EQ(g_cellList, nullptr);
    ImpCell& a = cell();
    ImpCell& b = cell();
    ImpCell& c = cell();
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{&c, &b, &a}));
    EXPECT_EQ(g_cellList->getPrevious(), nullptr);
    EXPECT_EQ(live(Defs::STAT_LIVECELLS), 3.0f);
    destroyCell(b);
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{&c, &a}));
    destroyCell(c);
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{&a}));
    EXPECT_EQ(a.getPrevious(), nullptr);
    EXPECT_EQ(live(Defs::STAT_LIVECELLS), 1.0f);
}

TEST_F(ImpCellTest, ACameraAddedTwiceHoldsOneReference) {
    ImpCell& c = cell();
    QZ::Camera* cam = camera();
    sync();
    c.addCamera(cam);
    c.addCamera(cam);
    EXPECT_EQ(c.cameraCount(), 1u);
    std::erase(cameras, cam);
    cam->release();
    EXPECT_EQ(live(Defs::STAT_LIVECAMERAS), 1.0f);
    // Giving back the cell's one reference destroys it.
    c.removeCamera(cam);
    EXPECT_EQ(live(Defs::STAT_LIVECAMERAS), 0.0f);
    EXPECT_EQ(c.cameraCount(), 0u);
}

// Through the interface: cameras and objects of a destroyed cell stay alive in no cell,
// except a camera the host had released already.
TEST_F(ImpCellTest, DestroyingACellLeavesItsCamerasAndObjectsAliveInNoCell) {
    QZ::Cell* doomed = publicCell();
    QZ::Cell* other = publicCell();
    // More cameras than the camera set keeps inline.
    std::vector<QZ::Camera*> inDoomed;
    for (int i = 0; i < 12; ++i) {
        inDoomed.push_back(camera());
        inDoomed.back()->setCell(doomed);
    }
    QZ::Camera* elsewhere = camera();
    elsewhere->setCell(other);
    QZ::Camera* released = inDoomed.front();
    std::erase(cameras, released);
    released->release();
    EXPECT_EQ(live(Defs::STAT_LIVECAMERAS), 13.0f);
    ASSERT_EQ(impCellOf(doomed)->cameraCount(), 12u);

    QZ::OBBModel* m = boxModel();
    QZ::Object* settled = QZ::Object::create(m);
    QZ::Object* moving = QZ::Object::create(m);
    QZ::Object* stays = QZ::Object::create(m);
    objects.insert(objects.end(), {settled, moving, stays});
    settled->setCell(doomed);
    moving->setCell(doomed);
    stays->setCell(other);
    request(*impCellOf(doomed), 0.0f);
    moving->setObjectToCellMatrix(hostMatrix(translation(4, 0, 0)));
    sync();
    ASSERT_TRUE(listed(indexOf(moving)));
    const i32 instances = g_databaseStandInCounts.liveInstances;

    std::erase(cells, doomed);
    doomed->release();

    EXPECT_EQ(live(Defs::STAT_LIVECELLS), 1.0f);
    EXPECT_EQ(live(Defs::STAT_LIVECAMERAS), 12.0f);
    EXPECT_EQ(live(Defs::STAT_LIVEOBJECTS), 3.0f);
    EXPECT_EQ(live(Defs::STAT_LIVEMODELS), 1.0f);
    for (QZ::Object* o : {settled, moving}) {
        const i32 index = indexOf(o);
        SCOPED_TRACE(index);
        EXPECT_EQ(g_objectData.getCell(index), nullptr);
        EXPECT_FALSE(listed(index));
        EXPECT_FALSE(inDatabase(index));
        EXPECT_EQ(flags(index) & kObjectFree, 0u);
    }
    EXPECT_EQ(g_databaseStandInCounts.liveInstances, instances - 2);
    EXPECT_EQ(g_objectData.getCell(indexOf(stays)), impCellOf(other));
    EXPECT_EQ(cellList(), (std::vector<ImpCell*>{impCellOf(other)}));

    // They can go into another cell later, and the cameras too.
    moving->setCell(other);
    inDoomed[1]->setCell(other);
    request(*impCellOf(other), 0.5f);
    EXPECT_TRUE(inDatabase(indexOf(moving)));
    expectBox(boundsOf(indexOf(moving)), {3.97f, -0.03f, -0.03f}, {6.03f, 4.03f, 6.03f});

    // The host's releases: the cameras in no cell go, those in a cell stay with it.
    for (QZ::Camera* c : cameras)
        c->release();
    cameras.clear();
    EXPECT_EQ(live(Defs::STAT_LIVECAMERAS), 2.0f);
    EXPECT_EQ(impCellOf(other)->cameraCount(), 2u);
    std::erase(cells, other);
    other->release();
    EXPECT_EQ(live(Defs::STAT_LIVECAMERAS), 0.0f);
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
