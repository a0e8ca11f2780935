// A camera's cull planes: up to 32 planes, inside on the positive side, with the space
// they are in. Camera-space planes are moved into cell space for every request; cell-space
// planes travel as they are.
#pragma once

#include "kavroMatrix3x4.hpp"

namespace Kavro {

inline constexpr i32 kCullPlaneCapacity = 32;
inline constexpr i32 kCameraSpacePlanes = 0;
inline constexpr i32 kCellSpacePlanes = 1;

// The low count bits (all 32 for 32 or more, none for 0 or less).
inline u32 planeMaskFor(i32 count) {
    if (count <= 0)
        return 0;
    return count >= 32 ? 0xFFFFFFFFu : (1u << count) - 1;
}

// Scales a host plane to a unit normal. False for a normal that is zero or not finite:
// such a plane cannot be moved between spaces and is dropped.
bool normalizeHostPlane(Vector4& plane);

struct CullPlaneSet {
    Vector4 planes[kCullPlaneCapacity];
    i32 count = 0;
    // kCameraSpacePlanes, or any other value for planes in cell space.
    i32 space = kCameraSpacePlanes;

    // Replaces the set by count planes (not normalised), at most 32.
    void assign(const Vector4* source, i32 sourceCount);
    // Appends the host's planes, normalised, dropping the unusable ones, up to 32 in all;
    // when toCell is given they are moved from camera into cell space by it first.
    void appendHostPlanes(const Vector4* source, i32 sourceCount, const Matrix3x4* toCell);
    // The planes in place moved by m (camera into cell space).
    void transform(const Matrix3x4& m);
    // The six planes of an axis-aligned box in cell space: x, -x, y, -y, z, -z.
    void assignBox(const Vector3& min, const Vector3& max);

    u32 mask() const { return planeMaskFor(count); }
    // All 32 planes in cell space as a request carries them: moved by cameraToCell when in
    // camera space, as stored otherwise, and zero past the count.
    void writeCellSpace(Vector4 (&out)[kCullPlaneCapacity], const Matrix3x4& cameraToCell) const;
};

} // namespace Kavro
