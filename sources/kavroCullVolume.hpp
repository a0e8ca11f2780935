// A camera's cull volume: none, a sphere or a box in cell space. Every request carries it;
// the setters of the frustum and the cull planes set it back to none.
#pragma once

#include "kavroVector.hpp"

namespace Kavro {

enum CullVolumeType : i32 {
    kCullVolumeNone = 0,
    kCullVolumeSphere = 1,
    kCullVolumeBox = 2,
};

struct CullVolume {
    i32 type = kCullVolumeNone;
    Vector3 boxMin;
    Vector3 boxMax;
    Vector3 centre;
    f32 radius = 0.0f;

    void setBox(const Vector3& min, const Vector3& max) {
        type = kCullVolumeBox;
        boxMin = min;
        boxMax = max;
    }
    void setSphere(const Vector3& c, f32 r) {
        type = kCullVolumeSphere;
        centre = c;
        radius = r;
    }
};

inline constexpr u32 kCullVolumeWords = 11;
static_assert(sizeof(CullVolume) == kCullVolumeWords * sizeof(u32));

} // namespace Kavro
