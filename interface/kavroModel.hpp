// The shapes the library culls in place of an object's geometry. A model is an oriented
// box in the object's own space; one model may serve many objects.
#pragma once

#include "kavroMatrix.hpp"
#include "kavroReferenceCount.hpp"
#include "kavroVector.hpp"

namespace Kavro::QZ {

class KAVRO_API Model : public ReferenceCount {
protected:
    Model() = default;
    ~Model() override;
    void destroy() override;
};

// A model given by an oriented box; every box grows by a margin of one hundredth of its
// largest half-extent along each of its axes.
class KAVRO_API OBBModel final : public Model {
public:
    // The box matrix maps the cube [-1, 1]^3 to the box: the first three columns are the
    // axes scaled by the half-extents, the fourth is the centre.
    static OBBModel* create(const Matrix4x4& box);
    // The axis-aligned box from min to max.
    static OBBModel* create(const Vector3& min, const Vector3& max);
    // A box fitted around the points; null for no points.
    static OBBModel* create(const Vector3* points, int count);

private:
    friend struct Kavro::HandleAccess;

    OBBModel() = default;
    ~OBBModel() override;
};

} // namespace Kavro::QZ
