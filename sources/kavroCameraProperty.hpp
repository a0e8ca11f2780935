// The bits of Camera::setProperties, and the bits that some of them imply.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

enum CameraProperty : u32 {
    kCameraPlaneCulling = 0x1,
    kCameraTemporalCoherence = 0x2,
    // Results are not awaited.
    kCameraNoWait = 0x4,
    kCameraDistanceTest = 0x8,
    // Keep only objects that the precomputed data finds visible.
    kCameraPrecompFilter = 0x10,
    // Objects are never held back, grouped or budgeted.
    kCameraNoDeferring = 0x20,
    // No queries: objects with a hidden run stay hidden.
    kCameraNoQueries = 0x40,
    // Conservative hiding, nodes never queried.
    kCameraConservative = 0x80,
    kCameraPrecompFilter2 = 0x100,
    // Modes that use the precomputed data alone.
    kCameraPrecompOnly200 = 0x200,
    kCameraPrecompOnly400 = 0x400,
};

// No deferring brings plane culling and temporal coherence; otherwise temporal coherence
// brings plane culling; then conservative hiding brings no waiting.
inline u32 withImpliedProperties(u32 word) {
    if (word & kCameraNoDeferring)
        word |= kCameraPlaneCulling | kCameraTemporalCoherence;
    else if (word & kCameraTemporalCoherence)
        word |= kCameraPlaneCulling;
    if (word & kCameraConservative)
        word |= kCameraNoWait;
    return word;
}

} // namespace Kavro
