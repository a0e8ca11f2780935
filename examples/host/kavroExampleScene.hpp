// The city put into the library: one cell, a model per building and one per kind of prop,
// an object per city object whose user pointer is that city object.
#pragma once

#include "kavroExampleCity.hpp"

#include <kavro.hpp>

#include <vector>

namespace KavroExample {

class LibraryScene {
public:
    explicit LibraryScene(const City& city);
    ~LibraryScene();
    LibraryScene(const LibraryScene&) = delete;
    LibraryScene& operator=(const LibraryScene&) = delete;

    Kavro::QZ::Cell* cell() const { return m_cell; }
    // The index of the city object behind a reported user pointer; -1 for a pointer that
    // is not one of them.
    int indexOf(const void* userPointer) const;

private:
    const City& m_city;
    Kavro::QZ::Cell* m_cell = nullptr;
    std::vector<Kavro::QZ::OBBModel*> m_models;
    std::vector<Kavro::QZ::Object*> m_objects;
};

// A host matrix as the library reads it after Library::init with ROW_MAJOR.
Kavro::Matrix4x4 toLibrary(const Mat4& m);

} // namespace KavroExample
