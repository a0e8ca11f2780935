// A city of rooms for end-to-end tests of precomputed data: a floor plan of cells joined by
// doors and open sides, with real walls and corner pillars to draw, the objects of the plan
// and the Tome the builder writes from the plan. The Tome is conservative by construction:
// its portals are the full openings (the drawn doorways are a little narrower), and the PVS
// row of a cell lists the objects of every cell that a straight line from it could reach.
#pragma once

#include "kavroHarnessScene.hpp"
#include "kavroPortalGrid.hpp"

#include <random>

namespace Kavro {

struct DoorCity {
    Test::PortalGrid plan{1, 1};
    // The plan's objects first (Tome ids in tomeIds), then walls and pillars (id 0).
    std::vector<HarnessBox> boxes;
    std::vector<u32> tomeIds;
    Test::TomeBytes tome;
};

// Whether a line may pass the side of cell (i, j) facing +x (axis 0) or +y (axis 1).
inline bool isPassable(const Test::PortalGrid& plan, i32 i, i32 j, u32 axis) {
    return (axis == 0 ? plan.xFace(i, j) : plan.yFace(i, j)).kind != Test::GridFace::Solid;
}

// The cells a straight line from anywhere in cell start may enter: its projection on the
// floor walks the grid in a staircase that never turns back on either axis, and solid
// walls span the whole height, so every such line stays inside one quadrant's closure.
// (Lines through a grid corner are stopped by its pillar.)
inline std::vector<u8> cellsInSight(const Test::PortalGrid& plan, i32 start) {
    std::vector<u8> seen(size_t(plan.nx * plan.ny), 0);
    i32 si, sj;
    plan.cellCoords(start, si, sj);
    for (i32 dx : {-1, 1})
        for (i32 dy : {-1, 1}) {
            std::vector<u8> reached(seen.size(), 0);
            std::vector<std::pair<i32, i32>> todo{{si, sj}};
            reached[size_t(start)] = 1;
            while (!todo.empty()) {
                const auto [i, j] = todo.back();
                todo.pop_back();
                const i32 ni = i + dx, nj = j + dy;
                if (ni >= 0 && ni < plan.nx && isPassable(plan, dx > 0 ? i : ni, j, 0) &&
                    !reached[size_t(plan.cellOf(ni, j))]) {
                    reached[size_t(plan.cellOf(ni, j))] = 1;
                    todo.push_back({ni, j});
                }
                if (nj >= 0 && nj < plan.ny && isPassable(plan, i, dy > 0 ? j : nj, 1) &&
                    !reached[size_t(plan.cellOf(i, nj))]) {
                    reached[size_t(plan.cellOf(i, nj))] = 1;
                    todo.push_back({i, nj});
                }
            }
            for (size_t c = 0; c < seen.size(); ++c)
                seen[c] |= reached[c];
        }
    return seen;
}

inline HarnessBox boxBetween(f64 x0, f64 y0, f64 z0, f64 x1, f64 y1, f64 z1) {
    return axisAlignedBox(Vector3(f32((x0 + x1) * 0.5), f32((y0 + y1) * 0.5), f32((z0 + z1) * 0.5)),
                          Vector3(f32((x1 - x0) * 0.5), f32((y1 - y0) * 0.5), f32((z1 - z0) * 0.5)));
}

// An nx x ny plan (powers of two, so that the tree's leaves are the cells; z is up) with
// mostly solid walls and doors, objectCount objects, and its Tome with portals and rows.
inline DoorCity makeDoorCity(u32 seed, i32 nx, i32 ny, u32 objectCount) {
    DoorCity city;
    city.plan = Test::PortalGrid::random(seed, nx, ny, objectCount);
    Test::PortalGrid& plan = city.plan;
    std::mt19937 r(seed ^ 0x5A5Au);
    for (std::vector<Test::GridFace>* faces : {&plan.xFaces, &plan.yFaces})
        for (Test::GridFace& f : *faces) {
            const u32 k = r() % 20;
            if (k < 10)
                f.kind = Test::GridFace::Solid;
            else if (k < 12)
                f.kind = Test::GridFace::Open;
            else if (f.kind != Test::GridFace::Door) {
                f.kind = Test::GridFace::Door;
                f.a0 = 0.3 * plan.size;
                f.a1 = 0.6 * plan.size;
                f.top = 0.75 * plan.height;
            }
        }
    for (size_t k = 0; k < plan.objects.size(); ++k) {
        const Test::PortalGrid::Object& o = plan.objects[k];
        city.boxes.push_back(boxBetween(o.min[0], o.min[1], o.min[2], o.max[0], o.max[1], o.max[2]));
        city.tomeIds.push_back(u32(1000 + k));
    }
    // Walls 0.2 thick on the cell sides; a doorway leaves 0.01 of wall inside the portal's
    // rectangle on each edge, so that the portal holds the whole opening after quantisation.
    const f64 half = 0.1, inset = 0.01, s = plan.size, h = plan.height;
    auto wall = [&](const Test::GridFace& f, u32 axis, f64 at, f64 along) {
        auto piece = [&](f64 a0, f64 a1, f64 z0, f64 z1) {
            if (a1 - a0 <= 0.0 || z1 - z0 <= 0.0)
                return;
            city.boxes.push_back(axis == 0 ? boxBetween(at - half, along + a0, z0, at + half, along + a1, z1)
                                           : boxBetween(along + a0, at - half, z0, along + a1, at + half, z1));
        };
        if (f.kind == Test::GridFace::Solid)
            piece(0, s, 0, h);
        if (f.kind == Test::GridFace::Door) {
            piece(0, f.a0 + inset, 0, h);
            piece(f.a1 - inset, s, 0, h);
            piece(f.a0 + inset, f.a1 - inset, f.top - inset, h);
        }
    };
    for (i32 i = 0; i + 1 < nx; ++i)
        for (i32 j = 0; j < ny; ++j)
            wall(plan.xFace(i, j), 0, (i + 1) * s, j * s);
    for (i32 i = 0; i < nx; ++i)
        for (i32 j = 0; j + 1 < ny; ++j)
            wall(plan.yFace(i, j), 1, (j + 1) * s, i * s);
    for (i32 i = 0; i <= nx; ++i)
        for (i32 j = 0; j <= ny; ++j)
            city.boxes.push_back(boxBetween(i * s - 0.15, j * s - 0.15, 0, i * s + 0.15, j * s + 0.15, h));
    city.tomeIds.resize(city.boxes.size(), 0);

    Test::TomeWorld world = plan.world();
    Test::WorldTile& tile = world.tiles[0];
    tile.pvsFlags = 1;
    tile.leafGroup.assign(tile.leafCell.begin(), tile.leafCell.end());
    tile.rowObjects.resize(size_t(nx * ny));
    for (i32 c = 0; c < nx * ny; ++c) {
        const std::vector<u8> sight = cellsInSight(plan, c);
        for (u32 k = 0; k < plan.objects.size(); ++k)
            for (i32 other = 0; other < nx * ny; ++other)
                if (sight[size_t(other)] && plan.objectInCell(plan.objects[k], other)) {
                    tile.rowObjects[size_t(c)].push_back(k);
                    break;
                }
    }
    city.tome = Test::buildTome(world);
    return city;
}

} // namespace Kavro
