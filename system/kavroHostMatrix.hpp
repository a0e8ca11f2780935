// Conversion of matrices at the host boundary: the host hands in and takes back 4x4
// matrices, transposed when Library::init was given LibraryDefs::COLUMN_MAJOR; inside,
// every transform is a Matrix3x4.
#pragma once

#include "kavroMatrix3x4.hpp"

#include <atomic>

namespace Kavro {

// True when host matrices are read and written transposed; set by Library::init, read
// on any thread.
extern std::atomic<bool> g_transposeMatrices;

// dst = the host matrix's first three rows (after transposing, when the flag is set).
void matrixFromHost(Matrix3x4& dst, const Matrix4x4& host);
// The host matrix's first three rows, row after row, as a setter's record carries them:
// the host's own elements when they need no transposing, else transposed into scratch.
inline const f32* hostRows(const Matrix4x4& host, Matrix3x4& scratch) {
    if (!g_transposeMatrices.load(std::memory_order_relaxed))
        return host.m;
    matrixFromHost(scratch, host);
    return scratch.m;
}
// dst = src completed with the row (0, 0, 0, 1), transposed when the flag is set.
void matrixToHost(Matrix4x4& dst, const Matrix3x4& src);
// Transposes a projection matrix in place when the flag is set.
void projectionToHost(Matrix4x4& projection);

} // namespace Kavro
