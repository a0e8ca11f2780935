// The two cull objects' box tests.
#include "kavroCullObject.hpp"

#include "kavroGeometry.hpp"
#include "kavroOrientedBox.hpp"

#include <bit>
#include <cstring>

namespace Kavro {

bool AllVisibleObject::test(i32, const AABB&, const Matrix3x4&, u32&) const { return false; }

void VFCullObject::setPlanes(const Vector4* planes, i32 count) {
    // With no planes to copy the array stays as it was. Entries past count also keep their old
    // values, so the caller's plane mask must leave them out.
    if (count <= 0)
        return;
    if (count > i32(kCullObjectPlanes))
        count = i32(kCullObjectPlanes);
    std::memcpy(m_planes, planes, size_t(count) * sizeof(Vector4));
}

bool VFCullObject::test(i32 mode, const AABB& box, const Matrix3x4& orientedBox, u32& planeMask) const {
    if (planeMask == 0)
        return false;
    if (!testAABBPlanes(box, m_planes, planeMask, planeMask))
        return true;
    if (mode != kBoxAndOrientedBox || planeMask == 0)
        return false;
    Vector3 corners[kBoxCorners];
    obbCorners(corners, orientedBox);
    const u32 narrowed = planeMask;
    planeMask = 0;
    // Visits the set bits from the lowest up, clearing one per turn: a mask of binary 1010 tests
    // planes 1 and 3.
    for (u32 remaining = narrowed; remaining != 0; remaining &= remaining - 1) {
        const u32 k = u32(std::countr_zero(remaining));
        u32 onOrOutside = 0;
        for (const Vector3& c : corners)
            onOrOutside += planeDistance(m_planes[k], c) <= 0.0f ? 1u : 0u;
        // All eight corners on or outside one plane cull the box. With none there, the plane
        // cannot cut the box and drops out of the mask; one to seven keep its bit.
        if (onOrOutside == kBoxCorners)
            return true;
        if (onOrOutside != 0)
            planeMask |= 1u << k;
    }
    return false;
}

} // namespace Kavro
