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
    // root when their bounds are a valid finite box. False when its instance was refused.
    bool insertObject(i32 index);
    // Takes every instance of the object out; nothing for -1.
    void removeObject(i32 index);
    // After the object's bounds changed; false when an instance it needs was refused.
    bool updateObject(i32 index);
    // The object's instances now carry newIndex.
    void renameObject(i32 oldIndex, i32 newIndex);
    // Reshapes the hierarchy, once per visibility request for the camera's cell.
    void update();
    // Mode 0 shrinks the scratch set, mode 1 spends a later update's budget; others
    // nothing. Nothing in the library calls it.
    void maintain(i32 mode);

    i32 getRootNodeIndex() const;
    i32 getUnboundedNodeIndex() const;

    Database* database() const { return m_database; }

private:
    Database* m_database;
};

} // namespace Kavro
