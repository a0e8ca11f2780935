// Stand-in bodies of the query entry points whose methods (floods, paths) are not built
// yet: each reports ERROR_UNSUPPORTED and writes no output.
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

i32 Query::queryShortestPath(u32, PathList*, Region*, const Vector3*, const Vector3*) { return ERROR_UNSUPPORTED; }
i32 Query::queryClustersNearPoint(u32, Region*, const Vector3*, f32) { return ERROR_UNSUPPORTED; }

} // namespace Kavro::Runtime
