/*
 * Converts between host 4x4 matrices and the internal three-row form, with one relaxed flag
 * choosing plain copies or transposition.
 */
#include "kavroHostMatrix.hpp"

namespace Kavro {

constinit std::atomic<bool> g_transposeMatrices{false};

void matrixFromHost(Matrix3x4& dst, const Matrix4x4& host) {
    if (!g_transposeMatrices.load(std::memory_order_relaxed)) {
        fromMatrix4x4(dst, host);
        return;
    }
    // Host element (column, row) becomes (row, column), so the translation comes from host
    // elements 12, 13 and 14.
    for (u32 row = 0; row < 3; ++row)
        for (u32 column = 0; column < 4; ++column)
            dst(row, column) = host.m[column * 4 + row];
}

void matrixToHost(Matrix4x4& dst, const Matrix3x4& src) {
    toMatrix4x4(dst, src);
    projectionToHost(dst);
}

void projectionToHost(Matrix4x4& projection) {
    if (g_transposeMatrices.load(std::memory_order_relaxed))
        transpose(projection);
}

} // namespace Kavro
