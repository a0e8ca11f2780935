// The list of objects their database could not place.
#include "kavroUnplacedObjects.hpp"

#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"

namespace Kavro {

constinit ObjectHandle* UnplacedObjects::s_head = nullptr;

void UnplacedObjects::add(i32 index) {
    ObjectRecord& r = g_objectData.record(index);
    if (r.has(kObjectUnplaced))
        return;
    r.set(kObjectUnplaced);
    g_objectData.links(index).unplacedNext = s_head;
    s_head = g_objectData.handle(index);
}

bool UnplacedObjects::isInCellOf(i32 index, i32 unboundedNode) {
    const ImpCell* cell = g_objectData.links(index).cell;
    const IDatabase* database = cell ? cell->getDatabase() : nullptr;
    return database && database->getUnboundedNodeIndex() == unboundedNode;
}

void UnplacedObjects::unlink(i32 index) {
    ObjectHandle* const h = g_objectData.handle(index);
    for (ObjectHandle** link = &s_head; *link; link = &g_objectData.links((*link)->getIndex()).unplacedNext) {
        if (*link == h) {
            *link = g_objectData.links(index).unplacedNext;
            break;
        }
    }
    g_objectData.links(index).unplacedNext = nullptr;
    g_objectData.record(index).clear(kObjectUnplaced);
}

} // namespace Kavro
