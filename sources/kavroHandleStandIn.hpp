// Stand-ins for the exported handle classes that the object store and the cells call:
// reference counts, the camera handle and the model with its box matrix. Replaced by the
// real handle classes when they arrive.
#pragma once

#include "kavroMatrix3x4.hpp"

namespace Kavro::QZ {

// Reference count of a library object, changed on the worker thread only.
class ReferenceCount {
public:
    virtual ~ReferenceCount() = default;

    void applyAddReference() { ++m_referenceCount; }
    // Destroys the object when the count reaches 0.
    void applyRelease() {
        if (--m_referenceCount <= 0)
            destroy();
    }
    i32 getObjectIndex() const { return m_objectIndex; }
    i32 getReferenceCount() const { return m_referenceCount; }

protected:
    virtual void destroy() {}

    i32 m_objectIndex = -1;
    i32 m_referenceCount = 1;
};

// A camera handle.
class Camera : public ReferenceCount {};

// A model: an oriented box in object space.
class Model : public ReferenceCount {
public:
    explicit Model(const Matrix3x4& box) : m_box(box) {}
    const Matrix3x4& getBoxMatrix() const { return m_box; }

private:
    Matrix3x4 m_box;
};

} // namespace Kavro::QZ

namespace Kavro {

inline const Matrix3x4& modelBoxMatrix(const QZ::Model* model) { return model->getBoxMatrix(); }

} // namespace Kavro
