// A cell, one space of the host's world: its spatial database, the cameras in it, the
// list of its objects whose bounds are due, and the binding of its precomputed data.
// Lives embedded in the public Cell; API worker thread only.
#pragma once

#include "kavroMatrix3x4.hpp"
#include "kavroPrecompWrapper.hpp"
#include "kavroSet.hpp"

namespace Kavro {

class IDatabase;
class ObjectHandle;

namespace QZ {
class Camera;
}

// The cell's objects whose world bounds must be recomputed, in due-time order, threaded
// through the objects' links by the object store.
struct ImpCellDirtyObjectList {
    ObjectHandle* m_dirtyHead = nullptr;
    ObjectHandle* m_dirtyTail = nullptr;
};

class ImpCell : public ImpCellDirtyObjectList {
public:
    ImpCell();
    ~ImpCell();
    ImpCell(const ImpCell&) = delete;
    ImpCell& operator=(const ImpCell&) = delete;

    // The cell holds one reference on each camera in it; adding a member again does nothing.
    void addCamera(QZ::Camera* camera);
    // Only for a camera in the cell; giving up the reference may destroy it.
    void removeCamera(QZ::Camera* camera);
    bool hasCamera(QZ::Camera* camera) const { return m_cameras.contains(camera); }
    u32 cameraCount() const { return m_cameras.count(); }

    // An object enters the cell, or leaves it (its binding and its database instances).
    void addObject(i32 index);
    void removeObject(i32 index);
    // Takes the object out of the database and, when insert is set, puts it in again.
    void updateObject(i32 index, bool insert);

    void setTome(const Tome* tome);
    // Stores the cell matrix and its inverse; nothing reads them.
    void setMatrix(const Matrix3x4& matrix);

    // The cell's database; null while the host has refused its memory.
    IDatabase* getDatabase() const { return m_database; }
    // Builds a database that could not be made before, with the cell's objects in it;
    // false while the host still refuses.
    bool ensureDatabase();
    PrecompWrapper& getPrecompWrapper() { return m_precomp; }
    ImpCell* getPrevious() const { return m_previous; }
    ImpCell* getNext() const { return m_next; }

private:
    ImpCell* m_previous = nullptr;
    ImpCell* m_next = nullptr;
    IDatabase* m_database = nullptr;
    Set<QZ::Camera*> m_cameras;
    Matrix3x4 m_matrix = Matrix3x4::identity();
    Matrix3x4 m_inverseMatrix = Matrix3x4::identity();
    // Declared last: destroyed before the camera set's storage is freed.
    PrecompWrapper m_precomp;
};

// Every live cell, most recently created first.
extern ImpCell* g_cellList;

// A step of Library::exit: the cells the host still holds are forgotten, not destroyed
// (their memory goes back with the heap), so no later cell links to them.
void forgetAllCells();

} // namespace Kavro
