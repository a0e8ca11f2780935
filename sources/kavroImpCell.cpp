// Cells: their cameras and objects, the cell list, and their teardown.
#include "kavroImpCell.hpp"

#include "kavroHandleAccess.hpp"
#include "kavroImpCamera.hpp"
#include "kavroIDatabase.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectData.hpp"

#include "kavroAssert.hpp"

namespace Kavro {

constinit ImpCell* g_cellList = nullptr;

// Drops only the head: the cells are neither destroyed nor unlinked from each other.
void forgetAllCells() { g_cellList = nullptr; }

namespace {
// A cell's database, complete, or null when the host refused its memory.
IDatabase* makeDatabase() {
    IDatabase* database = newObject<IDatabase>("..\\sources\\kavroImpCell");
    // The wrapper can exist without its inner database; refusing that here means a non-null
    // m_database is always complete.
    if (database && !database->database()) {
        deleteObject(database);
        return nullptr;
    }
    return database;
}
} // namespace

// A cell whose database was refused is still built and listed; ensureDatabase can supply one
// later.
ImpCell::ImpCell() : m_database(makeDatabase()), m_precomp(this) {
    m_next = g_cellList;
    if (m_next)
        m_next->m_previous = this;
    g_cellList = this;
    addLiveObject(kLiveCells);
}

ImpCell::~ImpCell() {
    m_precomp.unbind(true);

    // Leaving the cell changes the set, so walk a copy.
    SetArray<QZ::Camera*> cameras = m_cameras.toArray();
    // Calls back into removeCamera on this cell, which takes the camera out of m_cameras and gives
    // up the cell's reference.
    for (u32 i = 0; i < cameras.count; ++i)
        HandleAccess::impCamera(cameras.data[i])->setCell(nullptr);
    deallocate(cameras.data);

    // The cell keeps no list of its objects, so every slot is searched; none may go on pointing at
    // a destroyed cell.
    for (i32 index = 0; index < g_objectDataStorage.slotCount(); ++index)
        if (g_objectData.getCell(index) == this)
            g_objectData.setCell(index, nullptr);

    deleteObject(m_database);
    m_database = nullptr;

    if (m_previous)
        m_previous->m_next = m_next;
    else
        g_cellList = m_next;
    if (m_next)
        m_next->m_previous = m_previous;
    removeLiveObject(kLiveCells);
    // The binding, then the camera set's storage, go with the members.
}

void ImpCell::addCamera(QZ::Camera* camera) {
    // A repeated add takes no second reference, since removeCamera releases just one.
    if (m_cameras.contains(camera))
        return;
    m_cameras.insert(camera);
    HandleAccess::applyAddReference(camera);
}

void ImpCell::removeCamera(QZ::Camera* camera) {
    KAVRO_ASSERT(m_cameras.contains(camera));
    // Out of the set before the release, which may end the camera's life.
    m_cameras.remove(camera);
    HandleAccess::applyRelease(camera);
}

// Does not place the object in the database; updateObject does that.
void ImpCell::addObject(i32 index) { g_objectData.setUnmatchedIndex(index, -1); }

void ImpCell::removeObject(i32 index) {
    if (m_precomp.hasTome())
        m_precomp.removeObject(index);
    g_objectData.setUnmatchedIndex(index, -1);
    if (m_database)
        m_database->removeObject(index);
}

// Moving an object is a removal followed by an insertion; with insert false it only leaves the
// database. A failed insertion is handed to g_objectData for another attempt.
void ImpCell::updateObject(i32 index, bool insert) {
    if (!m_database)
        return;
    m_database->removeObject(index);
    if (insert && !m_database->insertObject(index))
        g_objectData.retryPlacement(index);
}

bool ImpCell::ensureDatabase() {
    if (m_database)
        return true;
    m_database = makeDatabase();
    if (!m_database)
        return false;
    // Catches up on objects that updateObject skipped while there was no database. A failed
    // insertion still returns true, as the result speaks only for the database.
    for (i32 index = 0; index < g_objectDataStorage.slotCount(); ++index)
        if (g_objectData.getCell(index) == this && g_objectData.record(index).has(kObjectEffectivelyEnabled) &&
            !m_database->insertObject(index))
            g_objectData.retryPlacement(index);
    return true;
}

void ImpCell::setTome(const Tome* tome) { m_precomp.setTome(tome); }

void ImpCell::setMatrix(const Matrix3x4& matrix) {
    m_matrix = matrix;
    // The inverse is stored beside the matrix, so the two must change together.
    invertAffine(m_inverseMatrix, matrix);
}

} // namespace Kavro
