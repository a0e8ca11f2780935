// Reference counting through the public interface, observed with the live-object
// statistics after a finish barrier.
#include "kavroHandleAccess.hpp"
#include "kavroImpCell.hpp"
#include "kavroStatistics.hpp"
#include "kavroWrapper.hpp"
#include "kavro.hpp"

#include <gtest/gtest.h>

#include <functional>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

// Creates and releases are commands that are applied later, so a counter read without the barrier
// could still show the state before them.
f32 live(LibraryDefs::Statistic statistic) {
    finishAPICommands();
    return Library::getStatistic(statistic);
}

// Gives each test its own library session, so the live counters start at zero and nothing is
// carried over from another test.
class ReferenceCountTest : public testing::Test {
protected:
    void SetUp() override { Library::init(LibraryDefs::ROW_MAJOR, nullptr); }
    void TearDown() override { Library::exit(); }

    static OBBModel* unitModel() { return OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1)); }
};

TEST_F(ReferenceCountTest, AddReferenceAndTwoReleasesDestroyAtTheSecond) {
    OBBModel* model = unitModel();
    struct Kind {
        const char* name;
        std::function<ReferenceCount*()> create;
        LibraryDefs::Statistic statistic;
        // The count before the handle is made. It is 1 for models because the model shared by the
        // object case is held until the end of the test.
        f32 liveBefore;
    };
    const Kind kinds[] = {
        {"object", [&] { return Object::create(model); }, LibraryDefs::STAT_LIVEOBJECTS, 0},
        {"cell", [] { return Cell::create(); }, LibraryDefs::STAT_LIVECELLS, 0},
        {"model", [] { return unitModel(); }, LibraryDefs::STAT_LIVEMODELS, 1},
        {"camera", [] { return Camera::create(); }, LibraryDefs::STAT_LIVECAMERAS, 0},
    };
    for (const Kind& kind : kinds) {
        SCOPED_TRACE(kind.name);
        ReferenceCount* handle = kind.create();
        ASSERT_NE(handle, nullptr);
        EXPECT_EQ(live(kind.statistic), kind.liveBefore + 1);
        // A new handle starts with one reference. This makes it two, the first release brings it
        // back to one and the handle must still be live, and the second destroys it.
        handle->addReference();
        handle->release();
        EXPECT_EQ(live(kind.statistic), kind.liveBefore + 1);
        handle->release();
        EXPECT_EQ(live(kind.statistic), kind.liveBefore);
    }
    // The last reference, provided the object destroyed in the first case gave back the one it
    // held on this model.
    model->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 0.0f);
}

TEST_F(ReferenceCountTest, ModelInUseSurvivesItsRelease) {
    OBBModel* model = unitModel();
    Object* first = Object::create(model);
    Object* second = Object::create(model);
    // Three references exist here, the caller's and one for each object. The caller's goes now,
    // the first object's next, and the model is destroyed when the second object gives up the last
    // one.
    model->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 1.0f);
    first->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 1.0f);
    second->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 0.0f);
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEOBJECTS), 0.0f);
}

// setModel follows create at once, so it also shows that the create is applied first.
TEST_F(ReferenceCountTest, SetModelMovesTheObjectsReference) {
    OBBModel* a = unitModel();
    OBBModel* b = unitModel();
    Object* object = Object::create(a);
    object->setModel(b);
    // Setting the same model again must not leave an extra reference on b. If it did, b would
    // outlive the release of the object and the final count would be 1 instead of 0.
    object->setModel(b);
    // The object has moved to b, so the caller's reference is the last one on a. The one model
    // still counted is b.
    a->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 1.0f) << "the model left should go with its last release";
    b->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 1.0f) << "the model in use should stay";
    object->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 0.0f);
}

TEST_F(ReferenceCountTest, EveryObjectGetsItsOwnSlot) {
    OBBModel* model = unitModel();
    Matrix4x4 m;
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    Object* objects[3];
    for (Object*& object : objects) {
        object = Object::create(model);
        object->setObjectToCellMatrix(m);
        object->setBitmask(3);
        // The loop variable is a reference, so this is the address of the array element and
        // differs for each object.
        object->setUserPointer(&object);
    }
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEOBJECTS), 3.0f);
    // The slot index is in the handle and in the index word.
    EXPECT_GE(HandleAccess::objectIndex(objects[0]), 0);
    EXPECT_NE(HandleAccess::objectIndex(objects[0]), HandleAccess::objectIndex(objects[1]));
    EXPECT_NE(HandleAccess::objectIndex(objects[1]), HandleAccess::objectIndex(objects[2]));
    // The index can be read through the accessor or from the handle itself, and both have to name
    // the same slot.
    EXPECT_EQ(HandleAccess::handle(objects[2])->getIndex(), HandleAccess::objectIndex(objects[2]));
    for (Object* object : objects)
        object->release();
    model->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEOBJECTS), 0.0f);
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS), 0.0f);
}

TEST_F(ReferenceCountTest, HandlesOtherThanObjectsHaveNoIndex) {
    OBBModel* model = unitModel();
    Cell* cell = Cell::create();
    Camera* camera = Camera::create();
    // A braced list needs a single element type, so the three different handle types are cast to
    // their common base.
    for (ReferenceCount* handle : {static_cast<ReferenceCount*>(model), static_cast<ReferenceCount*>(cell),
                                   static_cast<ReferenceCount*>(camera)}) {
        EXPECT_EQ(HandleAccess::objectIndex(handle), -1);
        handle->setUserPointer(handle);
        handle->release();
    }
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEMODELS) + Library::getStatistic(LibraryDefs::STAT_LIVECELLS) +
                  Library::getStatistic(LibraryDefs::STAT_LIVECAMERAS),
              0.0f);
}

TEST(ReferenceCountExit, LiveCountersReadZeroAfterExitWithHandlesStillHeld) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    OBBModel* model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    // The returned handles are dropped on purpose: the references stay held, so exit has to deal
    // with live objects, a cell and a camera.
    Object::create(model);
    Cell::create();
    Camera::create();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVEOBJECTS), 1.0f);
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVECELLS), 1.0f);
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVECAMERAS), 1.0f);
    Library::exit();
    // Read directly rather than through live(), which would issue a finish barrier after the
    // library has exited.
    for (auto s : {LibraryDefs::STAT_LIVECAMERAS, LibraryDefs::STAT_LIVECELLS, LibraryDefs::STAT_LIVEMODELS,
                   LibraryDefs::STAT_LIVEOBJECTS})
        EXPECT_EQ(Library::getStatistic(s), 0.0f) << s;
}

// The cells and cameras still held at exit are forgotten with the heap: a later session
// builds and destroys its own without reaching them.
TEST(ReferenceCountExit, HandlesHeldAtExitAreNotReachedByTheNextSession) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Cell::create()->setTome(nullptr);
    // Leaves a camera that refers to a cell, beside the cell made above, so exit meets handles
    // that are linked to each other.
    Camera::create()->setCell(Cell::create());
    // Makes sure the creates have been applied, so the handles really exist when exit runs and are
    // not just pending commands.
    finishAPICommands();
    Library::exit();
    EXPECT_EQ(g_cellList, nullptr);

    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Cell* cell = Cell::create();
    Camera* camera = Camera::create();
    camera->setCell(cell);
    // Runs a query with the new camera and cell, so that leftovers from the first session would be
    // met in use and not only at destruction.
    camera->resolveVisibility();
    camera->release();
    cell->release();
    EXPECT_EQ(live(LibraryDefs::STAT_LIVECELLS), 0.0f);
    EXPECT_EQ(live(LibraryDefs::STAT_LIVECAMERAS), 0.0f);
    // The session's only cell is destroyed, so the list must be empty again. A cell left over from
    // the first session would still be linked here.
    EXPECT_EQ(g_cellList, nullptr);
    Library::exit();
}

} // namespace
