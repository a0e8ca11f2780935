// Objects in a cell that the cell's database could not place because it was refused the
// memory for their first instance. They are in no node, so the walk reports them visible
// from this list until a later request places them. The list runs through the objects'
// own links, so keeping it needs no memory. API worker thread; the traversal reads it
// while the worker waits for the request.
#pragma once

#include "kavroObjectData.hpp"

#include "kavroObject.hpp"

namespace Kavro {

class UnplacedObjects {
public:
    // The object is listed once, however often its placement is refused.
    static void add(i32 index);
    // Unlists it if it is listed.
    static void remove(i32 index) {
        if (g_objectData.record(index).has(kObjectUnplaced))
            unlink(index);
    }
    // Forgets the list, with the store's arrays (Library::exit).
    static void clear() { s_head = nullptr; }

    // f(object index) for each listed object of the cell whose database has the given
    // unbounded node: the cell of the request being walked.
    template <class F>
    static void forEachIn(i32 unboundedNode, F&& f) {
        for (ObjectHandle* h = s_head; h;) {
            const i32 index = h->getIndex();
            if (isInCellOf(index, unboundedNode))
                f(index);
            h = g_objectData.links(index).unplacedNext;
        }
    }

private:
    static bool isInCellOf(i32 index, i32 unboundedNode);
    static void unlink(i32 index);

    static ObjectHandle* s_head;
};

} // namespace Kavro
