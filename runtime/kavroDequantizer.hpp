// Turns 16-bit quantised portal coordinates back into space coordinates for the SSE
// projections: per axis the box minimum and the scale (max - min) / 65535, each repeated
// in four lanes.
#pragma once

#include "kavroRuntimeVector.hpp"

namespace Kavro::Runtime {

struct alignas(16) Dequantizer {
    alignas(16) f32 offset[3][4] = {};
    alignas(16) f32 scale[3][4] = {};

    Dequantizer() = default;
    Dequantizer(const Vector3& min, const Vector3& max) {
        const f32 step = 1.0f / 65535.0f;
        for (u32 a = 0; a < 3; ++a) {
            for (u32 lane = 0; lane < 4; ++lane) {
                offset[a][lane] = min[a];
                scale[a][lane] = (max[a] - min[a]) * step;
            }
        }
    }

    // The coordinate on axis that q stands for.
    f32 value(u32 axis, u32 q) const { return static_cast<f32>(q) * scale[axis][0] + offset[axis][0]; }
};

} // namespace Kavro::Runtime
