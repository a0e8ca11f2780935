// The precomputed-data modes of the traversal. No request carries precomputed data until
// cells bind it, so these are not reached yet: a precomputed-only request is framed empty,
// the filter is left as it is, and no query object is ever made.
#include "kavroTraversal.hpp"

#include "kavroCommandWriting.hpp"

namespace Kavro {

void Traversal::precompOnlyQuery(i32) {
    writeCommand(kHeaderFrameBegin, 0, 0, 0, true);
    beginFrame();
    sendStatistics();
}

void Traversal::queryPrecompCells() {}

void Traversal::destroyQueryObject() {
    m_query = nullptr;
    m_queryResult = 0;
}

} // namespace Kavro
