// Random changes of a database scene (inserts, removals, jumps, small drifting steps,
// invalid bounds, flat and always-visible objects) and the check that a reader of the node
// records finds every object that overlaps a box.
#pragma once

#include "kavroDatabaseScene.hpp"
#include "kavroDatabaseWalker.hpp"

#include "kavroRandom.hpp"

#include <limits>
#include <set>

namespace KavroTest {

using namespace Kavro;

// The churn places objects within [-kWorld, kWorld] on x and y, a quarter of that on z.
inline constexpr f32 kWorld = 200.0f;

inline bool overlapsStrictly(const AABB& a, const AABB& b) {
    for (u32 axis = 0; axis < 3; ++axis)
        if (a.max[axis] <= b.min[axis] || a.min[axis] >= b.max[axis])
            return false;
    return true;
}

// Random scene operations over the cells of a scene; the generator is seeded, so a run is
// the same on every target.
class Churn {
public:
    Churn(DatabaseScene& scene, u32 seed) : m_scene(scene) { m_random.seed(seed); }

    f32 uniform(f32 lo, f32 hi) { return lo + (hi - lo) * m_random.nextFloat(); }
    u32 below(u32 n) { return m_random.next() % n; }

    // Mostly small boxes, some large ones that straddle many splits.
    AABB randomBox() {
        f32 size = below(100) < 88 ? uniform(0.2f, 4) : uniform(20, 90);
        f32 x = uniform(-kWorld, kWorld), y = uniform(-kWorld, kWorld), z = uniform(-kWorld / 4, kWorld / 4);
        return box(x, y, z, x + size, y + uniform(0.5f, 1.5f) * size, z + uniform(0.5f, 1.5f) * size);
    }

    // A small step of the object's box, partly out of where it was; the scene drifts
    // outwards, so objects keep leaving the root's box. A wall keeps its plane.
    AABB nudged(const AABB& b) {
        Vector3 d(uniform(-2, 4), uniform(-2, 4), uniform(-1, 2));
        i32 axis = wallAxis(b);
        if (axis >= 0)
            d[u32(axis)] = 0;
        return box(b.min.x + d.x, b.min.y + d.y, b.min.z + d.z, b.max.x + d.x, b.max.y + d.y, b.max.z + d.z);
    }

    void add(i32 cell) {
        u32 kind = below(100);
        u32 flags = kind < 4 ? DatabaseObjects::kAlwaysVisible : kind < 30 ? DatabaseObjects::kBoundsExact : 0;
        AABB b = randomBox();
        if (kind >= 4 && kind < 10)
            b.max[kind % 3] = nextFloatAbove(b.min[kind % 3]);
        i32 o = m_scene.addObject(cell, b, flags);
        if (flags & DatabaseObjects::kBoundsExact)
            m_scene.setWorldBox(o, worldBoxIn(b));
    }

    void step(i32 cells) {
        u32 op = below(100);
        i32 o = i32(below(u32(m_scene.objectCount())));
        if (op < 8 || !m_scene.isLive(o)) {
            add(i32(below(u32(cells))));
        } else if (op < 11) {
            m_scene.removeObject(o);
        } else if (op < 12) {
            move(o, box(kNaN(), 0, 0, 1, 1, 1));
        } else if (op < 20 && wallAxis(DatabaseObjects::bounds(o)) < 0) {
            move(o, randomBox());
        } else {
            AABB b = DatabaseObjects::bounds(o);
            move(o, b.isValid() ? nudged(b) : randomBox());
        }
    }

private:
    // The axis on which the box is one ulp thick, -1 when none.
    static i32 wallAxis(const AABB& b) {
        for (u32 axis = 0; axis < 3; ++axis)
            if (b.max[axis] == nextFloatAbove(b.min[axis]))
                return i32(axis);
        return -1;
    }

    static f32 kNaN() { return std::numeric_limits<f32>::quiet_NaN(); }

    // Exact objects' world boxes lie inside their bounds, as a rotated box does; a wall (one
    // ulp thick) is flat, so a split along its plane only touches it from both sides.
    AABB worldBoxIn(const AABB& b) {
        i32 axis = wallAxis(b);
        if (axis >= 0) {
            AABB flat = b;
            flat.max[u32(axis)] = flat.min[u32(axis)];
            return flat;
        }
        Vector3 c = b.centre(), h = b.halfExtent() * uniform(0.3f, 0.9f);
        return box(c.x - h.x, c.y - h.y, c.z - h.z, c.x + h.x, c.y + h.y, c.z + h.z);
    }

    void move(i32 o, const AABB& b) {
        m_scene.moveObject(o, b);
        if (DatabaseObjects::flags(o) & DatabaseObjects::kBoundsExact)
            m_scene.setWorldBox(o, b.isValid() ? worldBoxIn(b) : b);
    }

    DatabaseScene& m_scene;
    Random m_random;
};

// A query box over the scene's region, one in ten of them larger than all of it.
inline AABB randomQueryBox(Random& random, i32 q) {
    f32 size = q % 10 == 0 ? 400 : 5 + 60 * random.nextFloat();
    f32 x = -kWorld + 2 * kWorld * random.nextFloat(), y = -kWorld + 2 * kWorld * random.nextFloat(),
        z = -kWorld / 4 + kWorld / 2 * random.nextFloat();
    return box(x, y, z, x + size, y + size, z + size / 2);
}

// Every object of the cell that overlaps q (its world box, for an exact one) is reported
// by the walker.
inline void expectNoFalseNegatives(DatabaseScene& scene, const DatabaseWalker& walker, i32 cell, const AABB& q) {
    std::set<i32> found;
    i32 visited = walker.query(scene.cell(cell).getRootNodeIndex(), scene.cell(cell).getUnboundedNodeIndex(), q,
                               [&](i32 o) { found.insert(o); });
    ASSERT_GE(visited, 0) << "a visited node has no object list";
    for (i32 o = 0; o < scene.objectCount(); ++o) {
        if (scene.cellOf(o) != cell)
            continue;
        const u32 flags = DatabaseObjects::flags(o);
        const AABB b = DatabaseObjects::bounds(o);
        bool expected = (flags & DatabaseObjects::kAlwaysVisible) ||
                        (b.isValid() && isFinite(b.min) && isFinite(b.max) && overlapsStrictly(b, q));
        if (expected && (flags & DatabaseObjects::kBoundsExact) && !(flags & DatabaseObjects::kAlwaysVisible))
            expected = overlapsStrictly(scene.worldBox(o), q);
        if (expected) {
            ASSERT_TRUE(found.count(o)) << "object " << o << " missed";
        }
    }
}

} // namespace KavroTest
