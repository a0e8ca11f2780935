// The precomputed-data modes of the traversal, not built yet: requests are walked as if
// their cells had no data, a precomputed-only request would be framed empty, the filter is
// left as it is, and no query object is ever made.
#include "kavroTraversal.hpp"

#include "kavroCommandWriting.hpp"

namespace Kavro {

// Until the modes are built, a request that carries data is walked as if its cell had
// none: a mode framed empty would hide every visible object.
bool Traversal::usesPrecompData() { return false; }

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
