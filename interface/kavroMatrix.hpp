// The host's 4x4 matrix as it crosses the exported interface.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

// Sixteen floats in the host's order: rows with the translation in elements 3, 7 and 11
// for LibraryDefs::ROW_MAJOR, columns (translation in 12, 13 and 14) for COLUMN_MAJOR.
// Internally, also a row-major projection matrix.
struct Matrix4x4 {
    f32 m[16] = {};

    constexpr f32 operator[](u32 i) const { return m[i]; }
    constexpr f32& operator[](u32 i) { return m[i]; }
};

static_assert(sizeof(Matrix4x4) == 64);

} // namespace Kavro
