// Sorting the caller's QueryBoxes by key through their next links, for the portal culler's
// front-to-back box test. Stable and iterative, so equal keys keep their order and long
// lists cost n log n without deep recursion.
#pragma once

#include "kavroQuery.hpp"

namespace Kavro::Runtime {

// Sorts the list of count boxes that starts at first and follows next; head and tail are
// the sorted list's ends (-1 for an empty list), tail's next is -1.
void sortBoxList(QueryBox* boxes, i32 first, i32 count, i32& head, i32& tail);

} // namespace Kavro::Runtime
