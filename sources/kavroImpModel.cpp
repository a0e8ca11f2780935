/*
 * Builds a model's box and its inverse once, so that readers need no inversion. Both derived
 * constructors first shape a plain box, from a point fit or a cube, and pass it to setBox, which
 * grows it and then inverts it.
 */
#include "kavroImpModel.hpp"

#include "kavroLiveCounters.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroOBBFit.hpp"
#include "kavroOrientedBox.hpp"

#include <cmath>

namespace Kavro {

ImpModel::ImpModel() : m_box(Matrix3x4::identity()), m_inverseBox(Matrix3x4::identity()) {
    addLiveObject(kLiveModels);
}

ImpModel::~ImpModel() { removeLiveObject(kLiveModels); }

void ImpModel::setBox(const Matrix3x4& box) {
    f32 lengths[3];
    f32 largest = 0.0f;
    for (u32 axis = 0; axis < 3; ++axis) {
        lengths[axis] = box.columnLength(axis);
        largest = lengths[axis] > largest ? lengths[axis] : largest;
    }
    // Half-extents 10, 2 and 0 give a margin of 0.1 and become 10.1, 2.1 and 0.
    const f32 margin = kModelMarginFactor * largest;
    m_box = box;
    for (u32 axis = 0; axis < 3; ++axis) {
        const Vector3 c = box.getColumn(axis);
        // A zero axis has no direction to grow along, and normalising it would divide by zero.
        if (lengthSquared(c) == 0.0f)
            continue;
        const f32 l = lengths[axis];
        m_box.setColumn(axis, c + Vector3(c.x / l, c.y / l, c.z / l) * margin);
    }
    invertAffine(m_inverseBox, m_box);
}

ImpOBBModel::ImpOBBModel(const Vector3* points, int count) {
    Matrix3x4 box = Matrix3x4::identity();
    fitOBB(box, points, count);
    setBox(box);
}

ImpSphereModel::ImpSphereModel(const Vector3& centre, f32 radius) {
    const f32 r = std::fabs(radius);
    AABB cube;
    cube.set(centre - Vector3(r, r, r), centre + Vector3(r, r, r));
    cube.makeNonDegenerate();
    Matrix3x4 box;
    obbFromAABB(box, cube);
    setBox(box);
}

} // namespace Kavro
