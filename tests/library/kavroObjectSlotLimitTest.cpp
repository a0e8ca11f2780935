// Objects past the index space that a request can address get no slot: the object exists for
// the host, every command on it is dropped, and its release frees only its handle.
#include "kavroHandleAccess.hpp"
#include "kavroObjectData.hpp"
#include "kavroWrapper.hpp"

#include "kavro.hpp"

#include <gtest/gtest.h>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

f32 liveObjects() { return Library::getStatistic(LibraryDefs::STAT_LIVEOBJECTS); }

// The limit lowered for the test and put back after it.
struct SlotLimit {
    explicit SlotLimit(i32 limit) { ObjectDataStorage::s_slotLimit = limit; }
    ~SlotLimit() { ObjectDataStorage::s_slotLimit = kMaxObjectSlots; }
};

} // namespace

TEST(ObjectSlotLimit, AnObjectPastTheLimitGetsNoSlotAndIsLeftAlone) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    {
        SlotLimit limit(3);
        OBBModel* model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
        OBBModel* other = OBBModel::create(Vector3(0, 0, 0), Vector3(2, 2, 2));
        Cell* cell = Cell::create();
        Object* objects[4];
        for (Object*& o : objects)
            o = Object::create(model);
        Object* refused = objects[3];
        Matrix4x4 m;
        m[0] = m[5] = m[10] = m[15] = 1.0f;
        refused->setObjectToCellMatrix(m);
        refused->setCell(cell);
        refused->setModel(other);
        refused->set(Object::OCCLUDER, true);
        refused->setRenderCost(Object::RenderCost(1));
        refused->setCullDistance(1.0f, 2.0f);
        refused->setBitmask(0x3);
        refused->setUserPointer(refused);
        refused->setTomeID(7);
        finishAPICommands();
        // The refused object is a live handle too, an object in no cell.
        EXPECT_EQ(liveObjects(), 4.0f);
        EXPECT_EQ(HandleAccess::handle(refused)->getIndex(), kNoSlot);
        EXPECT_EQ(g_objectDataStorage.slotCount(), 3);

        // A freed slot is given again.
        refused->release();
        objects[0]->release();
        Object* again = Object::create(model);
        finishAPICommands();
        EXPECT_EQ(liveObjects(), 3.0f);
        EXPECT_NE(HandleAccess::handle(again)->getIndex(), kNoSlot);
        again->release();
        objects[1]->release();
        objects[2]->release();
        model->release();
        other->release();
        cell->release();
        finishAPICommands();
        EXPECT_EQ(liveObjects(), 0.0f);
        EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEMODELS), 0.0f) << "no reference left on a model";
    }
    Library::exit();
}
