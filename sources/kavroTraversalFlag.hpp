// The traversal's flags word of a request, one bit per camera property.
#pragma once

#include "kavroCameraProperty.hpp"

namespace Kavro {

enum TraversalFlag : u32 {
    kTraversalTemporalCoherence = 0x400,
    kTraversalPlaneCulling = 0x800,
    kTraversalDistanceTest = 0x1000,
    kTraversalNoWait = 0x10000,
    kTraversalNoDeferring = 0x80000,
    kTraversalPrecompFilter = 0x100000,
    kTraversalNoQueries = 0x200000,
    kTraversalConservative = 0x400000,
    kTraversalPrecompFilter2 = 0x800000,
    kTraversalPrecompOnlyMethod2 = 0x1000000,
    kTraversalPrecompOnlyMethod1 = 0x2000000,
};

// The flags word for a camera's property word: one flag for each property bit set.
constexpr u32 traversalFlagsFor(u32 properties) {
    constexpr u32 kMap[][2] = {
        {kCameraPlaneCulling, kTraversalPlaneCulling},
        {kCameraTemporalCoherence, kTraversalTemporalCoherence},
        {kCameraNoWait, kTraversalNoWait},
        {kCameraDistanceTest, kTraversalDistanceTest},
        {kCameraPrecompFilter, kTraversalPrecompFilter},
        {kCameraNoDeferring, kTraversalNoDeferring},
        {kCameraNoQueries, kTraversalNoQueries},
        {kCameraConservative, kTraversalConservative},
        {kCameraPrecompFilter2, kTraversalPrecompFilter2},
        {kCameraPrecompOnly200, kTraversalPrecompOnlyMethod1},
        {kCameraPrecompOnly400, kTraversalPrecompOnlyMethod2},
    };
    u32 flags = 0;
    for (const auto& pair : kMap)
        if (properties & pair[0])
            flags |= pair[1];
    return flags;
}

static_assert(traversalFlagsFor(0x23) == 0x80C00 && traversalFlagsFor(0x3) == 0xC00);

} // namespace Kavro
