// Stand-in for the spatial database: one instance per object with usable bounds.
#include "kavroDatabaseStandIn.hpp"

#include "kavroIDatabase.hpp"
#include "kavroMemory.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectData.hpp"

namespace Kavro {

// Keeps a doubly linked list of instances for each object, with its head in g_objectData, and
// counts calls and live instances in one global shared by every IDatabase. Inserts and updates add
// at the head through addInstance; removals and updates drop the whole list through
// removeInstances. No instance is given a node, and both node index getters return -1.
constinit DatabaseStandInCounts g_databaseStandInCounts = {};

class Database {};

namespace {

// Min <= max on every axis (no NaN) and nothing infinite.
bool isUsable(const ObjectBounds& b) {
    return b.max.x >= b.min.x && b.max.y >= b.min.y && b.max.z >= b.min.z && isFinite(b.min) && isFinite(b.max);
}

void addInstance(i32 index) {
    DatabaseInstance* instance = newObject<DatabaseInstance>("kavroDatabaseStandIn");
    *instance = DatabaseInstance{index, nullptr, nullptr, nullptr, g_objectData.getFirstInstance(index), nullptr};
    if (instance->nextOfObject)
        instance->nextOfObject->previousOfObject = instance;
    g_objectData.setFirstInstance(index, instance);
    ++g_databaseStandInCounts.liveInstances;
}

void removeInstances(i32 index) {
    DatabaseInstance* instance = g_objectData.getFirstInstance(index);
    while (instance) {
        // The link is read before the delete, since it lives in the instance being freed.
        DatabaseInstance* next = instance->nextOfObject;
        deleteObject(instance);
        --g_databaseStandInCounts.liveInstances;
        instance = next;
    }
    g_objectData.setFirstInstance(index, nullptr);
}

} // namespace

IDatabase::IDatabase() : m_database(newObject<Database>("IDatabase::IDatabase()")) {}

IDatabase::~IDatabase() { deleteObject(m_database); }

void IDatabase::insertObject(i32 index) {
    ++g_databaseStandInCounts.inserts;
    // Always-visible objects skip the bounds test, so even an inverted or infinite box gets them
    // an instance.
    if ((g_objectData.record(index).flags & kObjectAlwaysVisible) || isUsable(g_objectData.bounds(index)))
        addInstance(index);
}

void IDatabase::removeObject(i32 index) {
    ++g_databaseStandInCounts.removes;
    if (index != kNoObject)
        removeInstances(index);
}

void IDatabase::updateObject(i32 index) {
    ++g_databaseStandInCounts.updates;
    if (g_objectData.record(index).flags & kObjectAlwaysVisible)
        return;
    bool usable = isUsable(g_objectData.bounds(index));
    bool present = g_objectData.getFirstInstance(index) != nullptr;
    // Only a change of usability acts: bounds that move but stay usable keep the existing
    // instance.
    if (present && !usable)
        removeInstances(index);
    else if (!present && usable)
        addInstance(index);
}

void IDatabase::renameObject(i32 oldIndex, i32 newIndex) {
    ++g_databaseStandInCounts.renames;
    // Relabels the instances without moving the list head, so the list must still hang under
    // oldIndex here.
    for (DatabaseInstance* i = g_objectData.getFirstInstance(oldIndex); i; i = i->nextOfObject)
        i->objectIndex = newIndex;
}

void IDatabase::update() { ++g_databaseStandInCounts.hierarchyUpdates; }

i32 IDatabase::getRootNodeIndex() const { return -1; }
i32 IDatabase::getUnboundedNodeIndex() const { return -1; }

} // namespace Kavro
