// Turns a tile's quantised portal coordinates into its space: q x scale[a] + offset[a],
// each value in all four lanes for the SSE kernels.
#pragma once

#include "kavroRuntimeVector.hpp"
#include "kavroTomeLayout.hpp"

namespace Kavro::Runtime {

struct alignas(16) Dequantizer {
    f32 offset[3][4] = {};
    f32 scale[3][4] = {};

    Dequantizer() = default;
    // Over the box [min, max]: scale (max - min) x (1 / 65535), the reciprocal in single
    // precision as the data's producer uses it; offset min.
    Dequantizer(const Vector3& min, const Vector3& max) {
        const f32 step = 1.0f / f32(TomeLayout::kQuantizedMax);
        for (u32 a = 0; a < 3; ++a)
            for (u32 lane = 0; lane < 4; ++lane) {
                offset[a][lane] = min[a];
                scale[a][lane] = (max[a] - min[a]) * step;
            }
    }
};

} // namespace Kavro::Runtime
