// The list of objects their database could not place.
#include "kavroUnplacedObjects.hpp"

#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroIntrusiveList.hpp"

namespace Kavro {

// Keeps a doubly linked list threaded through the objects' own links, with the kObjectUnplaced
// flag in each record as the mark of membership. The flag and the links must change together,
// since add and remove rely on the flag alone.
constinit ObjectHandle* UnplacedObjects::s_head = nullptr;

namespace {

struct UnplacedLinks {
    static ObjectHandle*& next(ObjectHandle* h) { return g_objectData.links(h->getIndex()).unplacedNext; }
    static ObjectHandle*& previous(ObjectHandle* h) { return g_objectData.links(h->getIndex()).unplacedPrevious; }
};

} // namespace

void UnplacedObjects::add(i32 index) {
    ObjectRecord& r = g_objectData.record(index);
    if (r.has(kObjectUnplaced))
        return;
    r.set(kObjectUnplaced);
    IntrusiveList<ObjectHandle, UnplacedLinks>(s_head).pushFront(g_objectData.handle(index));
}

// The object must be on the list; remove checks the flag before calling.
void UnplacedObjects::unlink(i32 index) {
    IntrusiveList<ObjectHandle, UnplacedLinks>(s_head).unlink(g_objectData.handle(index));
    g_objectData.record(index).clear(kObjectUnplaced);
}

// An object with no cell, or whose cell has no database, matches no node.
bool UnplacedObjects::isInCellOf(i32 index, i32 unboundedNode) {
    const ImpCell* cell = g_objectData.links(index).cell;
    const IDatabase* database = cell ? cell->getDatabase() : nullptr;
    return database && database->getUnboundedNodeIndex() == unboundedNode;
}

} // namespace Kavro
