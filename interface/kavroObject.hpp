// One object of the host's scene: a model placed in a cell by an object-to-cell matrix,
// with the properties that decide when it is culled.
#pragma once

#include "kavroMatrix.hpp"
#include "kavroReferenceCount.hpp"

namespace Kavro {

namespace QZ {
class Model;
class Object;
} // namespace QZ

// The library's name of an Object in its object store: the object's slot index, -1
// until the API worker has created the object.
class ObjectHandle {
public:
    i32 getIndex() const { return m_index; }

    // The object store's side, run by the library's API worker and not exported: create
    // gives object (whose handle this is) a slot holding one reference on the model;
    // release tears the object's data down and frees its slot.
    void create(QZ::Object* object, QZ::Model* model);
    void release();

private:
    friend struct HandleAccess;

    i32 m_index = -1;
};

} // namespace Kavro

namespace Kavro::QZ {

class Cell;
class Model;

class KAVRO_API Object final : public ReferenceCount {
public:
    // Properties of set(); every other value is ignored.
    enum Property : int {
        ENABLED = 0,
        ALWAYS_VISIBLE = 1,
        OCCLUDER = 2,
    };
    // How costly the object is to draw: low-cost objects are never sent to an occlusion
    // query, high-cost ones always alone. Every other value is ignored.
    enum RenderCost : int {
        RENDERCOST_LOW = 0,
        RENDERCOST_MEDIUM = 1,
        RENDERCOST_HIGH = 2,
    };

    // A new object of the model; null for a null model. The object may be used at once.
    static Object* create(Model* model);

    void setObjectToCellMatrix(const Matrix4x4& matrix);
    // Null: in no cell.
    void setCell(Cell* cell);
    // A null model is ignored.
    void setModel(Model* model);
    void set(Property property, bool value);
    void setRenderCost(RenderCost cost);
    // The object is reported only between the two distances from the camera; both 0
    // turn the test off.
    void setCullDistance(float nearDistance, float farDistance);
    void setBitmask(unsigned int mask);
    // The object's identifier in the precomputed visibility data of its cell.
    void setTomeID(unsigned int id);

private:
    friend struct Kavro::HandleAccess;

    Object() = default;
    ~Object() override;
    void destroy() override;

    ObjectHandle m_handle;
};

} // namespace Kavro::QZ
