// What the ray caster may see in a floor plan, worked out from the plan in double precision
// (never from the Tome bytes). The lower bound: the objects that the 128 x 128 pixel-centre
// rays meet through the openings, shrunk a little. The upper bound: the objects that a
// centre or corner ray of any pixel meets, with every opening and box grown by the pixel's
// footprint (and a tolerance) and every opening of a reached cell tried, in the frustum.
#pragma once

#include "kavroPortalGrid.hpp"

#include <cmath>
#include <set>
#include <vector>

namespace Kavro::Test {

class RayOracle {
public:
    static constexpr i32 kGrid = 128;

    RayOracle(const PortalGrid& grid, const GridCamera& cam) : m_grid(grid), m_cam(cam) {
        cam.right(m_right);
        m_tan = std::tan(cam.fovDegrees * 0.5 * 3.14159265358979323846 / 180.0);
        f64 centre[3], a[3], b[3];
        direction(0, 0, centre);
        direction(1, 1, a);
        direction(-1, 1, b);
        for (u32 k = 0; k < 3; ++k)
            m_margin[k] = std::max(std::fabs(a[k] - centre[k]), std::fabs(b[k] - centre[k])) / kGrid;
        PortalGrid::frustumPlanes(cam, m_planes);
        m_cellObjects.resize(size_t(grid.nx * grid.ny));
        for (size_t k = 0; k < grid.objects.size(); ++k)
            for (i32 c = 0; c < grid.nx * grid.ny; ++c)
                if (grid.objectInCell(grid.objects[k], c) &&
                    PortalGrid::boxTouchesFrustum(grid.objects[k], m_planes, kFrustumTolerance))
                    m_cellObjects[size_t(c)].push_back(u32(k));
    }

    // From the eye to the far-plane point behind screen position (x, y) in [-1, 1].
    void direction(f64 x, f64 y, f64 d[3]) const {
        const f64 f = m_cam.farPlane;
        for (u32 k = 0; k < 3; ++k)
            d[k] = m_cam.forward[k] * f + m_right[k] * x * f * m_tan * m_cam.aspect + m_cam.up[k] * y * f * m_tan;
    }
    static f64 pixelCentre(i32 i) { return (i + 0.5) * 2.0 / kGrid - 1.0; }

    std::set<u32> centreRays(std::set<i32>* cellsCrossed = nullptr, f64 epsilon = 2e-3) const {
        std::set<u32> hits;
        for (i32 j = 0; j < kGrid; ++j)
            for (i32 i = 0; i < kGrid; ++i) {
                f64 d[3];
                direction(pixelCentre(i), pixelCentre(j), d);
                m_grid.march(m_cam.eye, d, m_cam.nearPlane / m_cam.farPlane, 1.0, epsilon, hits, cellsCrossed, &m_cellObjects);
            }
        return hits;
    }

    std::set<u32> footprintRays(std::set<i32>* cellsReached = nullptr) const {
        std::set<u32> hits;
        const i32 start = m_grid.cellAt(m_cam.eye);
        if (start < 0)
            return hits;
        const f64 half = 1.0 / kGrid;
        const f64 offsets[5][2] = {{0, 0}, {-half, -half}, {half, -half}, {-half, half}, {half, half}};
        for (i32 j = 0; j < kGrid; ++j)
            for (i32 i = 0; i < kGrid; ++i)
                for (const auto& o : offsets) {
                    f64 d[3];
                    direction(pixelCentre(i) + o[0], pixelCentre(j) + o[1], d);
                    walk(start, d, hits, cellsReached);
                }
        return hits;
    }

private:
    struct Box {
        f64 min[3], max[3];
    };

    void walk(i32 start, const f64 d[3], std::set<u32>& hits, std::set<i32>* cellsReached) const {
        std::vector<bool> visited(size_t(m_grid.nx * m_grid.ny), false);
        std::vector<i32> todo{start};
        while (!todo.empty()) {
            const i32 cell = todo.back();
            todo.pop_back();
            if (visited[size_t(cell)])
                continue;
            visited[size_t(cell)] = true;
            if (cellsReached != nullptr)
                cellsReached->insert(cell);
            for (u32 k : m_cellObjects[size_t(cell)]) {
                const PortalGrid::Object& o = m_grid.objects[k];
                Box b;
                for (u32 a = 0; a < 3; ++a)
                    b.min[a] = o.min[a], b.max[a] = o.max[a];
                if (!hits.count(k) && grownHit(b, d))
                    hits.insert(k);
            }
            i32 i, j;
            m_grid.cellCoords(cell, i, j);
            auto tryFace = [&](const GridFace& f, u32 axis, f64 at, f64 along0, i32 ni, i32 nj) {
                if (f.kind == GridFace::Solid)
                    return;
                const u32 other = axis == 0 ? 1 : 0;
                Box door;
                door.min[axis] = door.max[axis] = at;
                door.min[other] = along0 + (f.kind == GridFace::Door ? f.a0 : 0);
                door.max[other] = along0 + (f.kind == GridFace::Door ? f.a1 : m_grid.size);
                door.min[2] = 0;
                door.max[2] = f.kind == GridFace::Door ? f.top : m_grid.height;
                if (grownHit(door, d))
                    todo.push_back(m_grid.cellOf(ni, nj));
            };
            const f64 s = m_grid.size;
            if (i + 1 < m_grid.nx)
                tryFace(m_grid.xFace(i, j), 0, (i + 1) * s, j * s, i + 1, j);
            if (i > 0)
                tryFace(m_grid.xFace(i - 1, j), 0, i * s, j * s, i - 1, j);
            if (j + 1 < m_grid.ny)
                tryFace(m_grid.yFace(i, j), 1, (j + 1) * s, i * s, i, j + 1);
            if (j > 0)
                tryFace(m_grid.yFace(i, j - 1), 1, j * s, i * s, i, j - 1);
        }
    }

    // The ray o + t d, t >= 0, meets the box grown by the footprint at its far corner.
    bool grownHit(const Box& b, const f64 d[3]) const {
        const f64* o = m_cam.eye;
        f64 reach = 0, lengthSq = 0;
        for (u32 k = 0; k < 3; ++k) {
            reach += d[k] * ((d[k] >= 0 ? b.max[k] : b.min[k]) - o[k]);
            lengthSq += d[k] * d[k];
        }
        const f64 s = std::max(0.0, reach / lengthSq);
        f64 lo = 0, hi = INFINITY;
        for (u32 k = 0; k < 3; ++k) {
            const f64 grow = m_margin[k] * s * kFootprintSlack + kAbsoluteSlack;
            const f64 bmin = b.min[k] - grow, bmax = b.max[k] + grow;
            if (d[k] == 0) {
                if (o[k] < bmin || o[k] > bmax)
                    return false;
                continue;
            }
            f64 t0 = (bmin - o[k]) / d[k], t1 = (bmax - o[k]) / d[k];
            if (t0 > t1)
                std::swap(t0, t1);
            lo = std::max(lo, t0);
            hi = std::min(hi, t1);
        }
        return lo <= hi;
    }

    static constexpr f64 kFootprintSlack = 1.05;
    static constexpr f64 kAbsoluteSlack = 2e-3; // quantisation of the openings and float rounding
    static constexpr f64 kFrustumTolerance = 1e-3;

    const PortalGrid& m_grid;
    GridCamera m_cam;
    f64 m_right[3];
    f64 m_tan;
    f64 m_margin[3];
    f64 m_planes[6][4];
    std::vector<std::vector<u32>> m_cellObjects; // per cell, those in the frustum
};

} // namespace Kavro::Test
