// The caller's measure of distance between two points in two global clusters. The radius
// flood and the path query use it, when set on the Query, instead of the straight line.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

class DistanceCallback {
public:
    virtual ~DistanceCallback() = default;
    // The distance, as a length, from pointA (3 floats) in clusterA to pointB in clusterB.
    virtual f32 distance(u32 clusterA, const f32* pointA, u32 clusterB, const f32* pointB) = 0;
};

} // namespace Kavro::Runtime
