/*
 * Puts a city into the library and maps reported objects back to city indices. Each library object
 * carries as user pointer the address of its element in the city's vector, and indexOf turns that
 * address back into an index, so the city must outlive the scene and its vector must not
 * reallocate.
 */
#include "kavroExampleScene.hpp"

#include <cmath>

namespace KavroExample {

using namespace Kavro;
using namespace Kavro::QZ;

Matrix4x4 toLibrary(const Mat4& m) {
    Matrix4x4 out;
    for (int i = 0; i < 16; ++i)
        out.m[i] = m.m[size_t(i)];
    return out;
}

namespace {

OBBModel* boxModel(Vec3 half) {
    return OBBModel::create(Kavro::Vector3(-half.x, -half.y, -half.z), Kavro::Vector3(half.x, half.y, half.z));
}

Mat4 placement(const CityObject& o) {
    Mat4 m = Mat4::identity();
    const float c = std::cos(o.yaw), s = std::sin(o.yaw);
    // Rotation about y: at a quarter turn c = 0 and s = 1, so the box's x axis points along -z.
    m.at(0, 0) = c;
    m.at(0, 2) = s;
    m.at(2, 0) = -s;
    m.at(2, 2) = c;
    m.at(0, 3) = o.box.centre.x;
    m.at(1, 3) = o.box.centre.y;
    m.at(2, 3) = o.box.centre.z;
    return m;
}

} // namespace

LibraryScene::LibraryScene(const City& city) : m_city(city) {
    m_cell = Cell::create();
    // Props of one kind share a model; cars differ only in colour.
    OBBModel* shared[4] = {};
    m_objects.reserve(city.objects.size());
    for (const CityObject& o : city.objects) {
        OBBModel* model = nullptr;
        if (o.kind == CityKind::Building) {
            model = boxModel(o.halfExtents);
            m_models.push_back(model);
        } else {
            // A reference, so the model built from the first prop's half extents is kept for later
            // props of that kind; the kind must convert to 0 to 3.
            OBBModel*& slot = shared[int(o.kind)];
            if (!slot) {
                slot = boxModel(o.halfExtents);
                m_models.push_back(slot);
            }
            model = slot;
        }
        Object* object = Object::create(model);
        object->setObjectToCellMatrix(toLibrary(placement(o)));
        object->setUserPointer(const_cast<CityObject*>(&o));
        object->set(Object::OCCLUDER, o.kind == CityKind::Building);
        object->setCell(m_cell);
        m_objects.push_back(object);
    }
}

LibraryScene::~LibraryScene() {
    for (Object* object : m_objects)
        object->release();
    // A shared model was listed once, when made, so it is released once however many objects use
    // it.
    for (OBBModel* model : m_models)
        model->release();
    m_cell->release();
}

int LibraryScene::indexOf(const void* userPointer) const {
    const CityObject* p = static_cast<const CityObject*>(userPointer);
    const CityObject* begin = m_city.objects.data();
    // With 5 objects, element 4 gives 4 and the address one past it gives -1.
    if (p < begin || p >= begin + m_city.objects.size())
        return -1;
    return int(p - begin);
}

} // namespace KavroExample
