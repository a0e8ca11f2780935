// The camera's cull plane set.
#include "kavroCullPlaneSet.hpp"

#include "kavroGeometry.hpp"

namespace Kavro {

bool normalizeHostPlane(Vector4& plane) {
    const Vector3 normal(plane.x, plane.y, plane.z);
    const f32 squared = lengthSquared(normal);
    // Written as a negated comparison so that a NaN length is refused along with zero.
    if (!(squared > 0.0f) || !isFinite(squared))
        return false;
    // Scaling w together with the normal keeps the plane where it is: (0, 0, 2, 4) becomes (0, 0,
    // 1, 2).
    plane = plane * (1.0f / std::sqrt(squared));
    return true;
}

void CullPlaneSet::assign(const Vector4* source, i32 sourceCount) {
    count = 0;
    for (i32 i = 0; i < sourceCount && count < kCullPlaneCapacity; ++i)
        planes[count++] = source[i];
}

void CullPlaneSet::appendHostPlanes(const Vector4* source, i32 sourceCount, const Matrix3x4* toCell) {
    // Marks where the new planes begin, so that the move by toCell below leaves the planes already
    // in the set alone.
    const i32 first = count;
    if (!source)
        return;
    for (i32 i = 0; i < sourceCount && count < kCullPlaneCapacity; ++i) {
        Vector4 plane = source[i];
        // A dropped plane takes no slot, so the kept ones stay contiguous and the mask of the low
        // count bits covers them exactly.
        if (normalizeHostPlane(plane))
            planes[count++] = plane;
    }
    if (toCell)
        transformPlanes(planes + first, planes + first, *toCell, u32(count - first));
}

void CullPlaneSet::transform(const Matrix3x4& m) { transformPlanes(planes, planes, m, u32(count)); }

void CullPlaneSet::assignBox(const Vector3& min, const Vector3& max) {
    // Each pair faces inwards: with min.x = 2 and max.x = 5, a point at x = 3 lies 1 inside the
    // first plane and 2 inside the second.
    planes[0] = Vector4(1.0f, 0.0f, 0.0f, -min.x);
    planes[1] = Vector4(-1.0f, 0.0f, 0.0f, max.x);
    planes[2] = Vector4(0.0f, 1.0f, 0.0f, -min.y);
    planes[3] = Vector4(0.0f, -1.0f, 0.0f, max.y);
    planes[4] = Vector4(0.0f, 0.0f, 1.0f, -min.z);
    planes[5] = Vector4(0.0f, 0.0f, -1.0f, max.z);
    count = 6;
}

void CullPlaneSet::writeCellSpace(Vector4 (&out)[kCullPlaneCapacity], const Matrix3x4& cameraToCell) const {
    if (space == kCameraSpacePlanes)
        transformPlanes(out, planes, cameraToCell, u32(count));
    else
        for (i32 i = 0; i < count; ++i)
            out[i] = planes[i];
    // Clears the tail because the caller's array may hold anything there.
    for (i32 i = count; i < kCullPlaneCapacity; ++i)
        out[i] = Vector4();
}

} // namespace Kavro
