// The test of a node or object box against the request's cull planes that the traversal
// makes through one object chosen per request: all planes, or none.
#pragma once

#include "kavroAABB.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

inline constexpr u32 kCullObjectPlanes = 32;

// Box tests of the traversal; the mask narrows to the planes that still cut the box, so
// the box's children and objects are tested against those alone.
class CullObject {
public:
    // Mode of test: the axis-aligned box alone (nodes), or the axis-aligned box and then
    // the oriented box it encloses (objects).
    static constexpr i32 kBoxOnly = 0;
    static constexpr i32 kBoxAndOrientedBox = 1;

    virtual ~CullObject() = default;
    // True when the box is culled. On return planeMask holds the planes, among those set
    // on entry, that still cut the box.
    virtual bool test(i32 mode, const AABB& box, const Matrix3x4& orientedBox, u32& planeMask) const = 0;
};

// Culls nothing: the cull object of requests without plane culling.
class AllVisibleObject final : public CullObject {
public:
    bool test(i32 mode, const AABB& box, const Matrix3x4& orientedBox, u32& planeMask) const override;
};

// Culls against up to 32 planes (inside when n.p + w >= 0): the cull object of requests
// with plane culling.
class VFCullObject final : public CullObject {
public:
    // Copies count (0 to 32) planes to the start of the plane array.
    void setPlanes(const Vector4* planes, i32 count);
    // The whole array, which the traversal fills from the request.
    Vector4* planes() { return m_planes; }

    bool test(i32 mode, const AABB& box, const Matrix3x4& orientedBox, u32& planeMask) const override;

private:
    Vector4 m_planes[kCullObjectPlanes] = {};
};

} // namespace Kavro
