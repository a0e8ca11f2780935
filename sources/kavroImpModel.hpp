// The implementation objects behind the public models, built and destroyed on the API
// worker inside the block of their public Model; the object store reads their boxes.
#pragma once

#include "kavroMatrix3x4.hpp"

namespace Kavro {

// Growth of every model box along each of its axes, as a fraction of its largest
// half-extent.
inline constexpr f32 kModelMarginFactor = 0.01f;

// A model's box in the oriented-box form, with its inverse kept beside it for the object
// store's every matrix change; identity until a derived class sets it. Counts itself among
// the live models.
class ImpModel {
public:
    ImpModel();
    virtual ~ImpModel();
    ImpModel(const ImpModel&) = delete;
    ImpModel& operator=(const ImpModel&) = delete;

    const Matrix3x4& getBox() const { return m_box; }
    // invertAffine of the box, made when the box is set (not finite for a box with a zero
    // axis).
    const Matrix3x4& getInverseBox() const { return m_inverseBox; }

protected:
    // Stores the box grown by the margin along each non-zero axis; the centre stays.
    void setBox(const Matrix3x4& box);

private:
    Matrix3x4 m_box;
    Matrix3x4 m_inverseBox;
};

// The model of OBBModel: a box made on the calling thread, from a host matrix, an
// axis-aligned box or a point fit.
class ImpOBBModel final : public ImpModel {
public:
    explicit ImpOBBModel(const Matrix3x4& box) { setBox(box); }
    // Fits the box around the points first (count at least 1).
    ImpOBBModel(const Vector3* points, int count);
};

// A cube around a sphere; no exported call makes one.
class ImpSphereModel final : public ImpModel {
public:
    ImpSphereModel(const Vector3& centre, f32 radius);
};

} // namespace Kavro
