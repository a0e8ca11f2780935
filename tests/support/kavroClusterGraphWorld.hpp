// Worlds for the distance and flood searches over the cluster graph, and their oracles.
// A world is one tile of cells along x, one cluster per cell, in a box of span 65,535 so
// that integer portal coordinates quantise exactly; the tests add the cluster portals. The
// oracles read the world description (never the Tome bytes) and compute in double.
#pragma once

#include "kavroTomeBuilder.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <optional>
#include <queue>
#include <random>
#include <set>
#include <vector>

namespace Kavro::Test {

inline constexpr f32 kGraphSpan = 65535.0f;

// 2^levels cells along x, cluster i = cell i, no cluster portals yet.
inline TomeWorld makeClusterLine(u32 levels) {
    TomeWorld world;
    world.bounds = {{0, 0, 0}, {kGraphSpan, kGraphSpan, kGraphSpan}};
    WorldTile tile;
    tile.tree = WorldTree::grid(std::vector<u8>(levels, 0));
    const u32 cells = 1u << levels;
    tile.cells.resize(cells);
    for (u32 c = 0; c < cells; ++c)
        tile.clusterFirstCell.push_back(c);
    world.tiles.push_back(tile);
    world.clusters.resize(cells);
    return world;
}

// A point inside cell (= cluster) c of a cluster line, at fraction u of its width.
inline Vector3 pointInCluster(const TomeWorld& world, u32 c, f32 u = 0.5f, f32 y = 100.0f, f32 z = 100.0f) {
    const f32 width = kGraphSpan / f32(world.tiles[0].cells.size());
    return {(f32(c) + u) * width, y, z};
}

// A one-point rectangle at centre (integer coordinates) on axis `axis`, leading from
// cluster `from` to local cluster `to` of tile index 0.
inline WorldPortal& addClusterPortal(TomeWorld& world, u32 from, u32 to, const Vector3& centre, u32 axis = 0) {
    WorldPortal p;
    p.targetTile = 0;
    p.targetLocal = to;
    p.axis = axis;
    p.plane = centre[axis];
    const u32 s = (axis + 1) % 3, t = (axis + 2) % 3;
    p.sMin = p.sMax = centre[s];
    p.tMin = p.tMax = centre[t];
    world.clusters[from].portals.push_back(p);
    return world.clusters[from].portals.back();
}

// A gate portal (no rectangle) from cluster `from` to `to`.
inline WorldPortal& addGatePortal(TomeWorld& world, u32 from, u32 to, u32 gate) {
    WorldPortal p;
    p.targetTile = 0;
    p.targetLocal = to;
    p.gate = gate;
    world.clusters[from].portals.push_back(p);
    if (world.gateIds.size() <= gate)
        world.gateIds.resize(gate + 1, 0);
    world.gateIds[gate] = 7000 + gate;
    return world.clusters[from].portals.back();
}

struct OraclePoint {
    f64 v[3];
};

// Open gates (bit g of gateBits; all open when empty) and a distance measure: the world's
// rules for crossing a cluster portal and for the length of a hop.
struct GraphOracle {
    const TomeWorld& world;
    std::vector<u32> gateBits;
    // (clusterA, pointA, clusterB, pointB) -> length; null: straight line.
    std::function<f64(u32, const OraclePoint&, u32, const OraclePoint&)> callback;

    u32 targetOf(const WorldPortal& p) const {
        return world.firstClusterOf(world.storedTileOf(p.targetTile, p.targetSlot)) + p.targetLocal;
    }
    bool gateOpen(u32 g) const { return gateBits.empty() || ((gateBits[g >> 5] >> (g & 31)) & 1u); }
    bool passes(const WorldPortal& p) const {
        if (p.skip || (p.gate && !gateOpen(*p.gate)))
            return false;
        if (p.slotCheck) {
            const u32 stored = world.storedTileOf(p.targetTile, 0);
            return stored < world.tiles.size() && world.tiles[stored].present &&
                   world.tiles[stored].slot == i32(p.targetSlot);
        }
        return true;
    }
    static OraclePoint centreOf(const WorldPortal& p) {
        OraclePoint c{};
        const u32 s = (p.axis + 1) % 3, t = (p.axis + 2) % 3;
        c.v[p.axis] = p.plane;
        c.v[s] = (f64(p.sMin) + p.sMax) / 2;
        c.v[t] = (f64(p.tMin) + p.tMax) / 2;
        return c;
    }
    // Mean of the centres of the cluster's portals that are not gates; none without them.
    std::optional<OraclePoint> centre(u32 cluster) const {
        OraclePoint sum{};
        u32 n = 0;
        for (const WorldPortal& p : world.clusters[cluster].portals) {
            if (p.gate)
                continue;
            OraclePoint c = centreOf(p);
            for (u32 k = 0; k < 3; ++k)
                sum.v[k] += c.v[k];
            ++n;
        }
        if (n == 0)
            return std::nullopt;
        for (u32 k = 0; k < 3; ++k)
            sum.v[k] /= n;
        return sum;
    }
    static OraclePoint toOracle(const Vector3& p) { return {{p.x, p.y, p.z}}; }
    // Squared hop length; a missing point is the cluster's centre (infinite without one).
    f64 hop(u32 a, const std::optional<OraclePoint>& pa, u32 b, const std::optional<OraclePoint>& pb) const {
        std::optional<OraclePoint> p = pa ? pa : centre(a), q = pb ? pb : centre(b);
        if (!p || !q)
            return std::numeric_limits<f64>::infinity();
        if (callback) {
            const f64 len = callback(a, *p, b, *q);
            return len * len;
        }
        f64 sum = 0;
        for (u32 k = 0; k < 3; ++k)
            sum += (p->v[k] - q->v[k]) * (p->v[k] - q->v[k]);
        return sum;
    }

    struct Search {
        std::vector<f64> key;
        std::vector<u32> previous;
    };
    // Dijkstra with lazy deletion from start; hops out of start leave from startPoint and
    // hops into `to` (when given) end at toPoint.
    Search dijkstra(u32 start, const OraclePoint& startPoint, std::optional<u32> to = std::nullopt,
                    std::optional<OraclePoint> toPoint = std::nullopt) const {
        const u32 n = u32(world.clusters.size());
        Search s{std::vector<f64>(n, std::numeric_limits<f64>::infinity()), std::vector<u32>(n, ~0u)};
        std::vector<bool> done(n, false);
        using Entry = std::pair<f64, u32>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
        s.key[start] = 0;
        heap.push({0, start});
        while (!heap.empty()) {
            auto [d, c] = heap.top();
            heap.pop();
            if (done[c])
                continue;
            done[c] = true;
            if (to && c == *to)
                break;
            for (const WorldPortal& p : world.clusters[c].portals) {
                const u32 t = targetOf(p);
                if (!passes(p) || done[t])
                    continue;
                const f64 k = d + hop(c, c == start ? std::optional(startPoint) : std::nullopt, t,
                                      to && t == *to ? toPoint : std::nullopt);
                if (k < s.key[t]) {
                    s.key[t] = k;
                    s.previous[t] = c;
                    heap.push({k, t});
                }
            }
        }
        return s;
    }
    // Clusters with a key of at most radius squared.
    std::set<u32> radiusFlood(u32 start, const Vector3& point, f64 radius) const {
        Search s = dijkstra(start, toOracle(point));
        std::set<u32> out;
        for (u32 c = 0; c < s.key.size(); ++c)
            if (s.key[c] <= radius * radius)
                out.insert(c);
        return out;
    }
    // Whether the portal's rectangle (a gate: always) reaches the sphere.
    static bool touches(const WorldPortal& p, const Vector3& centre, f64 radius) {
        if (p.gate)
            return true;
        const u32 s = (p.axis + 1) % 3, t = (p.axis + 2) % 3;
        f64 lo[3], hi[3];
        lo[p.axis] = hi[p.axis] = p.plane;
        lo[s] = p.sMin, hi[s] = p.sMax, lo[t] = p.tMin, hi[t] = p.tMax;
        f64 d2 = 0;
        for (u32 k = 0; k < 3; ++k) {
            const f64 c = centre[k], e = c < lo[k] ? lo[k] - c : c > hi[k] ? c - hi[k] : 0;
            d2 += e * e;
        }
        return d2 <= radius * radius;
    }
    std::set<u32> floodFill(u32 start, const Vector3& centre, f64 radius) const {
        std::set<u32> out{start};
        std::vector<u32> stack{start};
        while (!stack.empty()) {
            const u32 c = stack.back();
            stack.pop_back();
            for (const WorldPortal& p : world.clusters[c].portals) {
                const u32 t = targetOf(p);
                if (passes(p) && touches(p, centre, radius) && out.insert(t).second)
                    stack.push_back(t);
            }
        }
        return out;
    }
    // Whether another predecessor of a chain cluster ties with its own within rel.
    bool chainHasTie(const Search& s, u32 start, const OraclePoint& startPoint, u32 to, const OraclePoint& toPoint,
                     f64 rel) const {
        for (u32 v = to; v != start; v = s.previous[v]) {
            for (u32 u = 0; u < world.clusters.size(); ++u) {
                if (u == s.previous[v] || !std::isfinite(s.key[u]))
                    continue;
                for (const WorldPortal& p : world.clusters[u].portals) {
                    if (targetOf(p) != v || !passes(p))
                        continue;
                    const f64 k = s.key[u] + hop(u, u == start ? std::optional(startPoint) : std::nullopt, v,
                                                 v == to ? std::optional(toPoint) : std::nullopt);
                    if (std::abs(k - s.key[v]) <= rel * s.key[v])
                        return true;
                }
            }
        }
        return false;
    }
};

// A random cluster graph on a line of 2^levels clusters: every cluster keeps a portal to
// its right neighbour (so each has a centre), plus `extra` portals per cluster to random
// others; some are gates (of `gates` gates) and some carry the skip flag.
inline TomeWorld makeRandomClusterGraph(u32 levels, u32 extra, u32 gates, u32 seed) {
    TomeWorld world = makeClusterLine(levels);
    std::mt19937 rng(seed);
    const u32 n = u32(world.clusters.size());
    std::uniform_int_distribution<u32> coord(0, u32(kGraphSpan)), cluster(0, n - 1), percent(0, 99);
    auto randomCentre = [&] { return Vector3(f32(coord(rng)), f32(coord(rng)), f32(coord(rng))); };
    for (u32 c = 0; c < n; ++c) {
        const Vector3 door = randomCentre();
        addClusterPortal(world, c, (c + 1) % n, door, c % 3);
        for (u32 k = 0; k < extra; ++k) {
            const u32 t = cluster(rng);
            if (t == c)
                continue;
            const u32 roll = percent(rng);
            if (gates > 0 && roll < 15) {
                addGatePortal(world, c, t, cluster(rng) % gates);
            } else {
                addClusterPortal(world, c, t, randomCentre(), k % 3).skip = roll >= 90;
            }
        }
    }
    for (u32 g = 0; g < gates; ++g)
        if (world.gateIds.size() <= g)
            world.gateIds.resize(g + 1, 7000 + g);
    return world;
}

// Cluster 0 holds the start point P = (100, 100, 100); cluster 1's centre is P + (1, 1, 1)
// (squared hop 3), cluster 2's is P + (2, 0, 0) (4), cluster 3's one more (1, 1, 1) from
// cluster 1 (3 + 3). Portal 0 -> 1 is gate 0 when gated.
inline TomeWorld makeHopSums(bool gated = false, bool skipTwo = false) {
    TomeWorld world = makeClusterLine(2);
    const Vector3 p(100, 100, 100), c1(101, 101, 101), c2(102, 100, 100), c3(102, 102, 102);
    if (gated)
        addGatePortal(world, 0, 1, 0);
    else
        addClusterPortal(world, 0, 1, p);
    addClusterPortal(world, 0, 2, p).skip = skipTwo;
    addClusterPortal(world, 1, 3, c1);
    addClusterPortal(world, 2, 0, c2);
    addClusterPortal(world, 3, 1, c3);
    return world;
}

// Cluster 0 with portals to the first `spokes` other clusters, each leading back.
inline TomeWorld makeStar(u32 spokes) {
    TomeWorld world = makeClusterLine(11);
    const Vector3 p(10, 100, 100);
    for (u32 t = 1; t <= spokes; ++t) {
        addClusterPortal(world, 0, t, p);
        addClusterPortal(world, t, 0, {11, 100, 100});
    }
    return world;
}

// Ring: 0 -> 1 -> 2 -> 4 is cheap (with gate 0 between 1 and 2), 0 -> 3 -> 4 is dear; gate 1
// may close the dear route at 3 -> 4.
inline TomeWorld makeRing() {
    TomeWorld world = makeClusterLine(3);
    addClusterPortal(world, 0, 1, {1000, 100, 100});
    addClusterPortal(world, 0, 3, {1000, 100, 100});
    addClusterPortal(world, 1, 0, {1100, 100, 100});
    addGatePortal(world, 1, 2, 0);
    addClusterPortal(world, 2, 4, {1200, 100, 100});
    addClusterPortal(world, 2, 1, {1200, 100, 100});
    addClusterPortal(world, 3, 0, {1000, 900, 100});
    addGatePortal(world, 3, 4, 1);
    addClusterPortal(world, 4, 2, {1300, 100, 100});
    addClusterPortal(world, 4, 3, {1300, 100, 100});
    return world;
}

} // namespace Kavro::Test
