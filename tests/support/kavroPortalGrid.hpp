// Floor plans of rooms for the portal culler's tests: an nx x ny grid of cells of one tile,
// each shared face solid, open or a door, objects listed in every cell they overlap. The
// plan writes a TomeWorld for the builder and is the oracle's geometry: a brute-force ray
// caster marches jittered rays through the near rectangle from cell to cell and records
// every object a ray hits, and a graph search gives what the portals can reach at all.
#pragma once

#include "kavroCameraTransform.hpp"
#include "kavroTomeScenes.hpp"

#include <cmath>
#include <random>
#include <set>
#include <vector>

namespace Kavro::Test {

struct GridFace {
    enum Kind { Solid, Open, Door } kind = Solid;
    // Door opening on the face: [a0, a1] along its horizontal axis, [0, top] in z.
    f64 a0 = 0, a1 = 0, top = 0;
};

struct GridCamera {
    f64 eye[3];
    f64 forward[3]; // unit
    f64 up[3];      // unit, orthogonal to forward
    f64 fovDegrees, aspect, nearPlane, farPlane;

    void right(f64 out[3]) const {
        // right = up x forward: x right, y up, z forward.
        out[0] = up[1] * forward[2] - up[2] * forward[1];
        out[1] = up[2] * forward[0] - up[0] * forward[2];
        out[2] = up[0] * forward[1] - up[1] * forward[0];
    }
    // Camera-to-world matrix in rows (columns right, up, forward, eye), as 16 floats.
    void cameraToWorld(f32 m[16]) const {
        f64 r[3];
        right(r);
        for (u32 row = 0; row < 3; ++row) {
            m[row * 4 + 0] = f32(r[row]);
            m[row * 4 + 1] = f32(up[row]);
            m[row * 4 + 2] = f32(forward[row]);
            m[row * 4 + 3] = f32(eye[row]);
        }
        m[12] = m[13] = m[14] = 0.0f;
        m[15] = 1.0f;
    }
    // The runtime's camera transform: a perspective camera looking along forward.
    Runtime::CameraTransform transform() const {
        Runtime::Matrix4x4 m;
        cameraToWorld(m.m);
        Runtime::CameraTransform t;
        t.setFlags(1);
        t.setCameraToWorld(m);
        t.setPerspective(f32(fovDegrees), f32(aspect), f32(nearPlane), f32(farPlane));
        return t;
    }
};

class PortalGrid {
public:
    i32 nx = 4, ny = 4;
    f64 size = 10.0, height = 4.0;
    std::vector<GridFace> xFaces; // between (i, j) and (i + 1, j): index i * ny + j
    std::vector<GridFace> yFaces; // between (i, j) and (i, j + 1): index i * (ny - 1) + j
    struct Object {
        f64 min[3], max[3];
    };
    std::vector<Object> objects;

    // With clusters, cells are numbered block by block: each clusterSize x clusterSize block
    // of cells is one cluster, and the clusters have portals of their own.
    i32 clusterSize = 0;

    PortalGrid(i32 x, i32 y) : nx(x), ny(y), xFaces(size_t((x - 1) * y)), yFaces(size_t(x * (y - 1))) {}

    i32 cellOf(i32 i, i32 j) const {
        if (clusterSize == 0)
            return i + j * nx;
        const i32 cs = clusterSize;
        return ((j / cs) * (nx / cs) + i / cs) * cs * cs + (j % cs) * cs + i % cs;
    }
    void cellCoords(i32 cell, i32& i, i32& j) const {
        if (clusterSize == 0) {
            i = cell % nx, j = cell / nx;
            return;
        }
        const i32 cs = clusterSize, block = cell / (cs * cs), in = cell % (cs * cs);
        i = (block % (nx / cs)) * cs + in % cs;
        j = (block / (nx / cs)) * cs + in / cs;
    }
    i32 clusterOf(i32 cell) const { return clusterSize == 0 ? 0 : cell / (clusterSize * clusterSize); }
    GridFace& xFace(i32 i, i32 j) { return xFaces[size_t(i * ny + j)]; }
    GridFace& yFace(i32 i, i32 j) { return yFaces[size_t(i * (ny - 1) + j)]; }
    const GridFace& xFace(i32 i, i32 j) const { return xFaces[size_t(i * ny + j)]; }
    const GridFace& yFace(i32 i, i32 j) const { return yFaces[size_t(i * (ny - 1) + j)]; }

    void cellBox(i32 cell, f64 min[3], f64 max[3]) const {
        i32 i, j;
        cellCoords(cell, i, j);
        min[0] = i * size, min[1] = j * size, min[2] = 0;
        max[0] = (i + 1) * size, max[1] = (j + 1) * size, max[2] = height;
    }
    bool objectInCell(const Object& o, i32 cell) const {
        f64 min[3], max[3];
        cellBox(cell, min, max);
        for (u32 a = 0; a < 3; ++a)
            if (o.max[a] < min[a] || o.min[a] > max[a])
                return false;
        return true;
    }

    // A seeded plan: faces solid, open or doors, and boxes of several sizes.
    static PortalGrid random(u32 seed, i32 x, i32 y, u32 objectCount) {
        PortalGrid g(x, y);
        std::mt19937 r(seed);
        auto uniform = [&](f64 lo, f64 hi) { return lo + (hi - lo) * (r() / 4294967296.0); };
        auto face = [&]() {
            GridFace f;
            const u32 k = r() % 10;
            f.kind = k < 3 ? GridFace::Solid : k < 5 ? GridFace::Open : GridFace::Door;
            if (f.kind == GridFace::Door) {
                const f64 w = uniform(0.1, 0.6) * g.size;
                f.a0 = uniform(0.05 * g.size, 0.95 * g.size - w);
                f.a1 = f.a0 + w;
                f.top = uniform(0.4, 1.0) * g.height;
            }
            return f;
        };
        for (GridFace& f : g.xFaces)
            f = face();
        for (GridFace& f : g.yFaces)
            f = face();
        for (u32 k = 0; k < objectCount; ++k) {
            Object o;
            const f64 extent = uniform(0.05, 0.5) * g.size;
            for (u32 a = 0; a < 2; ++a) {
                const f64 span = (a == 0 ? x : y) * g.size;
                o.min[a] = uniform(0, span - extent);
                o.max[a] = o.min[a] + extent * uniform(0.3, 1.0);
            }
            o.min[2] = uniform(0, g.height * 0.8);
            o.max[2] = o.min[2] + uniform(0.05, 0.2) * g.height;
            g.objects.push_back(o);
        }
        return g;
    }

    // The world for the builder: one tile whose tree's leaves are the cells.
    TomeWorld world() const {
        TomeWorld w;
        w.bounds = {{0, 0, 0}, {f32(nx * size), f32(ny * size), f32(height)}};
        WorldTile tile;
        std::vector<u8> axes;
        for (i32 n = 1; n < nx || n < ny; n *= 2) {
            if (n < nx)
                axes.push_back(0);
            if (n < ny)
                axes.push_back(1);
        }
        tile.tree = WorldTree::grid(axes);
        tile.cells.resize(size_t(nx * ny));
        const std::vector<WorldBox> leaves = tile.tree.leafBoxes(w.bounds);
        tile.leafCell.resize(leaves.size());
        for (size_t l = 0; l < leaves.size(); ++l) {
            const i32 i = i32(std::floor((leaves[l].min.x + leaves[l].max.x) * 0.5 / size));
            const i32 j = i32(std::floor((leaves[l].min.y + leaves[l].max.y) * 0.5 / size));
            tile.leafCell[l] = cellOf(i, j);
        }
        for (i32 c = 0; c < nx * ny; ++c) {
            f64 min[3], max[3];
            cellBox(c, min, max);
            tile.cells[size_t(c)].box = WorldBox{{f32(min[0]), f32(min[1]), f32(min[2])}, {f32(max[0]), f32(max[1]), f32(max[2])}};
        }
        const i32 clusters = clusterSize == 0 ? 1 : (nx / clusterSize) * (ny / clusterSize);
        w.clusters.resize(size_t(clusters));
        auto addFace = [&](const GridFace& f, i32 a, i32 b, u32 axis, f64 at, f64 along0) {
            if (f.kind == GridFace::Solid)
                return;
            WorldBox span = w.bounds;
            const u32 other = axis == 0 ? 1 : 0; // the horizontal axis along the face
            span.min[other] = f32(along0 + (f.kind == GridFace::Door ? f.a0 : 0));
            span.max[other] = f32(along0 + (f.kind == GridFace::Door ? f.a1 : size));
            span.min[2] = 0;
            span.max[2] = f32(f.kind == GridFace::Door ? f.top : height);
            addPortalPair(tile, 0, u32(a), u32(b), axis, f32(at), span);
            const i32 ca = clusterOf(a), cb = clusterOf(b);
            if (ca != cb) {
                // The same opening between the two clusters, both ways.
                WorldTile pair;
                pair.cells.resize(2);
                addPortalPair(pair, 0, 0, 1, axis, f32(at), span);
                pair.cells[0].portals[0].targetLocal = u32(cb);
                pair.cells[1].portals[0].targetLocal = u32(ca);
                w.clusters[size_t(ca)].portals.push_back(pair.cells[0].portals[0]);
                w.clusters[size_t(cb)].portals.push_back(pair.cells[1].portals[0]);
            }
        };
        for (i32 i = 0; i + 1 < nx; ++i)
            for (i32 j = 0; j < ny; ++j)
                addFace(xFace(i, j), cellOf(i, j), cellOf(i + 1, j), 0, (i + 1) * size, j * size);
        for (i32 i = 0; i < nx; ++i)
            for (i32 j = 0; j + 1 < ny; ++j)
                addFace(yFace(i, j), cellOf(i, j), cellOf(i, j + 1), 1, (j + 1) * size, i * size);
        for (size_t k = 0; k < objects.size(); ++k) {
            const Object& o = objects[k];
            w.objects.push_back({u32(1000 + k), {f32(o.min[0]), f32(o.min[1]), f32(o.min[2])},
                                 {f32(o.max[0]), f32(o.max[1]), f32(o.max[2])}});
            std::set<i32> inClusters;
            for (i32 c = 0; c < nx * ny; ++c)
                if (objectInCell(o, c)) {
                    tile.cells[size_t(c)].objects.push_back(u32(k));
                    inClusters.insert(clusterOf(c));
                }
            for (i32 cl : inClusters)
                w.clusters[size_t(cl)].objects.push_back(u32(k));
        }
        for (i32 cl = 0; cl < clusters; ++cl)
            tile.clusterFirstCell.push_back(u32(cl * (clusterSize == 0 ? 0 : clusterSize * clusterSize)));
        w.tiles.push_back(tile);
        return w;
    }

    // Cells the portals join to the camera's cell, whatever the view.
    std::set<i32> reachableCells(i32 start) const {
        std::set<i32> seen{start};
        std::vector<i32> todo{start};
        while (!todo.empty()) {
            const i32 c = todo.back();
            todo.pop_back();
            i32 i, j;
            cellCoords(c, i, j);
            auto visit = [&](bool open, i32 n) {
                if (open && seen.insert(n).second)
                    todo.push_back(n);
            };
            if (i + 1 < nx)
                visit(xFace(i, j).kind != GridFace::Solid, cellOf(i + 1, j));
            if (i > 0)
                visit(xFace(i - 1, j).kind != GridFace::Solid, cellOf(i - 1, j));
            if (j + 1 < ny)
                visit(yFace(i, j).kind != GridFace::Solid, cellOf(i, j + 1));
            if (j > 0)
                visit(yFace(i, j - 1).kind != GridFace::Solid, cellOf(i, j - 1));
        }
        return seen;
    }

    // Objects of the reachable cells whose boxes are not wholly outside one frustum plane:
    // an upper bound of what the culler may report.
    std::set<u32> reachableInFrustum(const GridCamera& cam) const {
        const i32 start = cellAt(cam.eye);
        std::set<u32> out;
        if (start < 0)
            return out;
        const std::set<i32> cells = reachableCells(start);
        f64 planes[6][4];
        frustumPlanes(cam, planes);
        for (size_t k = 0; k < objects.size(); ++k) {
            bool listed = false;
            for (i32 c : cells)
                listed = listed || objectInCell(objects[k], c);
            if (listed && boxTouchesFrustum(objects[k], planes))
                out.insert(u32(k));
        }
        return out;
    }

    i32 cellAt(const f64 p[3]) const {
        const i32 i = i32(std::floor(p[0] / size)), j = i32(std::floor(p[1] / size));
        if (i < 0 || j < 0 || i >= nx || j >= ny || p[2] < 0 || p[2] > height)
            return -1;
        return cellOf(i, j);
    }

    // Objects hit by rays x rays jittered rays through the near rectangle, marched through
    // openings shrunk by epsilon of their size; object boxes are shrunk the same way.
    std::set<u32> rayOracle(const GridCamera& cam, i32 rays, u32 seed, f64 epsilon = 2e-3,
                            std::set<i32>* cellsCrossed = nullptr) const {
        std::set<u32> hits;
        std::mt19937 r(seed);
        f64 right[3];
        cam.right(right);
        const f64 h = cam.nearPlane * std::tan(cam.fovDegrees * 0.5 * 3.14159265358979323846 / 180.0);
        const f64 w = h * cam.aspect;
        for (i32 py = 0; py < rays; ++py) {
            for (i32 px = 0; px < rays; ++px) {
                const f64 u = ((px + r() / 4294967296.0) / rays) * 2 - 1;
                const f64 v = ((py + r() / 4294967296.0) / rays) * 2 - 1;
                f64 d[3];
                for (u32 a = 0; a < 3; ++a)
                    d[a] = right[a] * u * w + cam.up[a] * v * h + cam.forward[a] * cam.nearPlane;
                march(cam.eye, d, 1.0, cam.farPlane / cam.nearPlane, epsilon, hits, cellsCrossed);
            }
        }
        return hits;
    }

    // Planes (n, d) with n . p + d >= 0 inside, in double precision.
    static void frustumPlanes(const GridCamera& cam, f64 planes[6][4]) {
        f64 right[3];
        cam.right(right);
        const f64 t = std::tan(cam.fovDegrees * 0.5 * 3.14159265358979323846 / 180.0);
        auto set = [&](f64* p, const f64 n[3]) {
            p[0] = n[0], p[1] = n[1], p[2] = n[2];
            p[3] = -(n[0] * cam.eye[0] + n[1] * cam.eye[1] + n[2] * cam.eye[2]);
        };
        f64 n[3];
        for (u32 a = 0; a < 3; ++a)
            n[a] = cam.forward[a];
        set(planes[0], n);
        planes[0][3] -= cam.nearPlane;
        for (u32 a = 0; a < 3; ++a)
            n[a] = -cam.forward[a];
        set(planes[1], n);
        planes[1][3] += cam.farPlane;
        const f64 tx = t * cam.aspect;
        for (i32 sign : {1, -1}) {
            for (u32 a = 0; a < 3; ++a)
                n[a] = cam.forward[a] * tx + sign * right[a];
            set(planes[sign > 0 ? 2 : 3], n);
            for (u32 a = 0; a < 3; ++a)
                n[a] = cam.forward[a] * t + sign * cam.up[a];
            set(planes[sign > 0 ? 4 : 5], n);
        }
    }
    // tolerance: a little room for the single-precision planes of the runtime.
    static bool boxTouchesFrustum(const Object& o, const f64 planes[6][4], f64 tolerance = 1e-6) {
        for (u32 p = 0; p < 6; ++p) {
            f64 s = planes[p][3];
            for (u32 a = 0; a < 3; ++a)
                s += planes[p][a] * (planes[p][a] > 0 ? o.max[a] : o.min[a]);
            if (s < -tolerance)
                return false;
        }
        return true;
    }

    // Follows the ray o + t d for t in [tNear, tFar] from cell to cell through the openings
    // (shrunk by eps of their size), recording the objects (shrunk likewise) it meets: those
    // of cellObjects[cell] when given, else every object overlapping the cell.
    void march(const f64 o[3], const f64 d[3], f64 tNear, f64 tFar, f64 eps, std::set<u32>& hits,
               std::set<i32>* cellsCrossed, const std::vector<std::vector<u32>>* cellObjects = nullptr) const {
        i32 cell = cellAt(o);
        f64 tEnter = 0;
        for (i32 steps = 0; cell >= 0 && steps < 4 * (nx + ny); ++steps) {
            f64 min[3], max[3];
            cellBox(cell, min, max);
            f64 tExit = INFINITY;
            i32 exitAxis = -1, exitSide = 0;
            for (u32 a = 0; a < 3; ++a) {
                if (d[a] == 0)
                    continue;
                const f64 t = ((d[a] > 0 ? max[a] : min[a]) - o[a]) / d[a];
                if (t < tExit) {
                    tExit = t, exitAxis = i32(a), exitSide = d[a] > 0 ? 1 : -1;
                }
            }
            const f64 lo = tEnter > tNear ? tEnter : tNear;
            const f64 hi = tExit < tFar ? tExit : tFar;
            if (lo <= hi && cellsCrossed != nullptr)
                cellsCrossed->insert(cell);
            if (lo <= hi && cellObjects != nullptr)
                for (u32 k : (*cellObjects)[size_t(cell)])
                    if (rayHitsBox(o, d, objects[k], eps, lo, hi))
                        hits.insert(k);
            if (lo <= hi && cellObjects == nullptr)
                for (size_t k = 0; k < objects.size(); ++k)
                    if (objectInCell(objects[k], cell) && rayHitsBox(o, d, objects[k], eps, lo, hi))
                        hits.insert(u32(k));
            if (tExit >= tFar || exitAxis == 2 || exitAxis < 0)
                return;
            i32 i, j;
            cellCoords(cell, i, j);
            const i32 ni = exitAxis == 0 ? i + exitSide : i, nj = exitAxis == 1 ? j + exitSide : j;
            if (ni < 0 || nj < 0 || ni >= nx || nj >= ny)
                return;
            const GridFace& f = exitAxis == 0 ? xFace(exitSide > 0 ? i : i - 1, j) : yFace(i, exitSide > 0 ? j : j - 1);
            const f64 p[3] = {o[0] + d[0] * tExit, o[1] + d[1] * tExit, o[2] + d[2] * tExit};
            if (!crossesOpening(f, exitAxis == 0 ? p[1] - j * size : p[0] - i * size, p[2], eps))
                return;
            cell = cellOf(ni, nj);
            tEnter = tExit;
        }
    }
private:
    bool crossesOpening(const GridFace& f, f64 along, f64 z, f64 eps) const {
        if (f.kind == GridFace::Solid)
            return false;
        const f64 a0 = f.kind == GridFace::Door ? f.a0 : 0, a1 = f.kind == GridFace::Door ? f.a1 : size;
        const f64 top = f.kind == GridFace::Door ? f.top : height;
        const f64 ea = eps * (a1 - a0), ez = eps * top;
        return along > a0 + ea && along < a1 - ea && z > ez && z < top - ez;
    }
    static bool rayHitsBox(const f64 o[3], const f64 d[3], const Object& b, f64 eps, f64 lo, f64 hi) {
        for (u32 a = 0; a < 3; ++a) {
            const f64 e = eps * (b.max[a] - b.min[a]);
            const f64 bmin = b.min[a] + e, bmax = b.max[a] - e;
            if (d[a] == 0) {
                if (o[a] <= bmin || o[a] >= bmax)
                    return false;
                continue;
            }
            f64 t0 = (bmin - o[a]) / d[a], t1 = (bmax - o[a]) / d[a];
            if (t0 > t1)
                std::swap(t0, t1);
            lo = t0 > lo ? t0 : lo;
            hi = t1 < hi ? t1 : hi;
            if (lo > hi)
                return false;
        }
        return true;
    }
};

} // namespace Kavro::Test
