// The handle of a cell's spatial database of object boxes, through which the cell and the
// object store reach it. It owns its Database.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

class Database;

class IDatabase {
public:
    IDatabase();
    ~IDatabase();
    IDatabase(const IDatabase&) = delete;
    IDatabase& operator=(const IDatabase&) = delete;

    // Puts the object in: an always-visible one into the unbounded node, others into the
    // root when their bounds are a valid finite box.
    void insertObject(i32 index);
    // Takes every instance of the object out; nothing for -1.
    void removeObject(i32 index);
    // After the object's bounds changed.
    void updateObject(i32 index);
    // The object's instances now carry newIndex.
    void renameObject(i32 oldIndex, i32 newIndex);
    // Reshapes the hierarchy, once per visibility request for the camera's cell.
    void update();

    i32 getRootNodeIndex() const;
    i32 getUnboundedNodeIndex() const;

private:
    Database* m_database;
};

} // namespace Kavro
