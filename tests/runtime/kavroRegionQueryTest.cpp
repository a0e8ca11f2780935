// Region queries end to end: objects and clusters in boxes, spheres, at points, in frusta
// and in regions with cluster bits, against an oracle computed in double precision from the
// builder's world description (never from the Tome bytes).
#include "kavroQueryFixture.hpp"
#include "kavroRecordingRenderer.hpp"
#include "kavroRegion.hpp"
#include "kavroRegionQuery.hpp"
#include "kavroRegionScene.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <map>
#include <set>
#include <vector>

namespace Kavro::Test {
namespace {

using Runtime::Region;
using Runtime::RegionShape;
using Runtime::Vector3;
using Runtime::Vector4;

// Yes, no, or too close to a boundary for float and double to agree on.
enum class Tri { No, Maybe, Yes };
// Three-valued "and": one No settles the answer, whatever the other side says, and Yes needs both
// sides. Maybe with No is No, Maybe with Yes stays Maybe.
Tri both(Tri a, Tri b) { return a == Tri::No || b == Tri::No ? Tri::No : (a == Tri::Yes && b == Tri::Yes ? Tri::Yes : Tri::Maybe); }
// Three-valued "or", the mirror of both: one Yes settles the answer and No needs both sides. It
// starts from No when results are gathered over several leaves.
Tri either(Tri a, Tri b) { return a == Tri::Yes || b == Tri::Yes ? Tri::Yes : (a == Tri::No && b == Tri::No ? Tri::No : Tri::Maybe); }
// value >= 0 (or > 0 when strict), with a band of doubt around 0.
Tri sign(f64 value, f64 scale, bool strict) {
    // The band widens with the size of the terms, as float rounding does. With scale 49 it is
    // 0.0005, so a value of 0.0003 is Maybe and 0.001 is Yes.
    const f64 band = 1e-5 * (scale + 1.0);
    if (value > band)
        return Tri::Yes;
    if (value < -band)
        return Tri::No;
    // An exact 0 is contact, which a test that is not strict accepts for certain. A strict test
    // leaves it in doubt, because float may land on either side.
    return value == 0.0 && !strict ? Tri::Yes : Tri::Maybe;
}

struct Box64 {
    f64 min[3], max[3];
};
Box64 toBox(const Vector3& min, const Vector3& max) {
    return {{min.x, min.y, min.z}, {max.x, max.y, max.z}};
}

// A shape of the test, in double precision.
struct Shape {
    // The type decides how v is read: a box keeps its minimum in v[0..2] and its maximum in
    // v[3..5], a sphere its centre and then its radius, a plane its normal and then its offset, a
    // point its position in v[0..2].
    u32 type;
    f64 v[6];
};

// Largest value of the plane equation over the box, found at the corner farthest along the normal.
// Plane (1, -1, 0, -5) over a box from 0 to 10 takes x = 10 and y = 0 and gives 5. A negative
// result means the whole box is behind the plane.
f64 planeMax(const Box64& b, const f64* p) {
    f64 s = p[3];
    for (u32 k = 0; k < 3; ++k)
        s += p[k] * (p[k] >= 0 ? b.max[k] : b.min[k]);
    return s;
}

// Squared radius minus squared distance from the centre to the nearest point of the box: positive
// when they overlap, 0 at contact. An axis on which the centre lies within the box adds nothing.
// With centre (12, 5, 5), radius 2 and a box from 0 to 10 it is 4 - 4 = 0.
f64 sphereGap(const Box64& b, const f64* c, f64 r) {
    f64 d2 = 0;
    for (u32 k = 0; k < 3; ++k) {
        const f64 d = c[k] < b.min[k] ? b.min[k] - c[k] : (c[k] > b.max[k] ? c[k] - b.max[k] : 0.0);
        d2 += d * d;
    }
    return r * r - d2;
}

// Overlap on all three axes with faces included. A point is passed as a box of no size, with lo
// and hi the same.
Tri boxTouches(const Box64& b, const f64* lo, const f64* hi) {
    Tri t = Tri::Yes;
    for (u32 k = 0; k < 3; ++k)
        t = both(t, both(sign(hi[k] - b.min[k], 0, false), sign(b.max[k] - lo[k], 0, false)));
    return t;
}

// Whether the walk takes a leaf: a point must lie in it, a plane must be crossed strictly.
Tri leafTaken(const Box64& b, const Shape& s) {
    switch (s.type) {
    case Runtime::SHAPE_BOX:
        return boxTouches(b, s.v, s.v + 3);
    case Runtime::SHAPE_SPHERE:
        // The gap is in squared units, so the scale for the band of doubt is the squared radius
        // too.
        return sign(sphereGap(b, s.v, s.v[3]), s.v[3] * s.v[3], false);
    case Runtime::SHAPE_POINT:
        return boxTouches(b, s.v, s.v);
    default:
        // Strict, unlike the plane case in boundsPass: a plane that merely touches a leaf's corner
        // does not take the leaf, while an object touched in the same way passes.
        return sign(planeMax(b, s.v), std::abs(s.v[3]) + 40.0, true);
    }
}

// Whether an object's bounds pass the shape: touching counts, a point passes every box.
Tri boundsPass(const Box64& b, const Shape& s) {
    switch (s.type) {
    case Runtime::SHAPE_POINT:
        // At a point, the leaf decides alone: the objects of the cells reached are expected even
        // when their own bounds do not hold the point.
        return Tri::Yes;
    case Runtime::SHAPE_PLANE:
        return sign(planeMax(b, s.v), std::abs(s.v[3]) + 40.0, false);
    default:
        return leafTaken(b, s);
    }
}

// Cells are numbered within their tile, so stored, the tile's index, has to travel with them to
// find their objects and global clusters.
struct OracleLeaf {
    Box64 box;
    std::vector<u32> cells;  // local cells of the leaf
    u32 stored;
};

// Entries in yes must be in the result; entries in maybe may be there or not. An entry in neither
// must be absent.
struct Expected {
    std::set<u32> yes, maybe;
};

// Answers queries by brute force: it flattens the present tiles into a list of leaves and tests
// every leaf against every shape, without walking a tree. It keeps a reference to the world, which
// must outlive it.
class Oracle {
public:
    explicit Oracle(const TomeWorld& world) : m_world(world) {
        for (u32 s = 0; s < world.tiles.size(); ++s) {
            const WorldTile& tile = world.tiles[s];
            if (!tile.present)
                continue;
            const std::vector<WorldBox> boxes = tile.tree.leafBoxes(world.tileBox(s));
            for (u32 l = 0; l < boxes.size(); ++l) {
                OracleLeaf leaf{toBox(boxes[l].min, boxes[l].max), {}, s};
                // A negative cell means that the leaf has none. Such a leaf stays in the list but
                // contributes no objects or clusters.
                if (tile.cellOfLeaf(l) >= 0)
                    leaf.cells.push_back(u32(tile.cellOfLeaf(l)));
                // A shared leaf belongs to a second cell as well, so reaching it yields the
                // objects and clusters of both.
                if (tile.shared.count(l))
                    leaf.cells.push_back(tile.shared.at(l).otherCell);
                m_leaves.push_back(leaf);
            }
        }
    }

    // Finds the last cluster whose first cell is not past the given one, which relies on ascending
    // starts. With starts {0, 3, 5}, cell 4 belongs to cluster 1 of the tile; the tile's first
    // global cluster is then added.
    u32 clusterOf(u32 stored, u32 cell) const {
        const std::vector<u32>& first = m_world.tiles[stored].clusterFirstCell;
        u32 k = 0;
        while (k + 1 < first.size() && first[k + 1] <= cell)
            ++k;
        return m_world.firstClusterOf(stored) + k;
    }

    // clusters: the set of allowed global clusters, empty for all.
    Expected objects(const std::vector<Shape>& shapes, const std::set<u32>& clusters = {}) const {
        std::map<u32, Tri> found;
        for (const OracleLeaf& leaf : m_leaves) {
            const Tri reached = taken(leaf, shapes);
            if (reached == Tri::No)
                continue;
            for (u32 cell : leaf.cells) {
                // The filter applies to the cell, not to the object: an object skipped here is
                // still found if it also lies in a reached cell of an allowed cluster.
                if (!clusters.empty() && !clusters.count(clusterOf(leaf.stored, cell)))
                    continue;
                for (u32 o : m_world.tiles[leaf.stored].cells[cell].objects) {
                    const WorldObject& object = m_world.objects[o];
                    // Starting from the leaf's answer means an object is no more certain than the
                    // leaf it was found through: a doubtful leaf gives at best Maybe.
                    Tri t = reached;
                    for (const Shape& s : shapes)
                        t = both(t, boundsPass(toBox(object.min, object.max), s));
                    // An object can lie in several cells, and its best answer counts: Maybe
                    // through one leaf and Yes through another make Yes.
                    found[o] = either(found.count(o) ? found[o] : Tri::No, t);
                }
            }
        }
        return split(found);
    }

    Expected clusters(const std::vector<Shape>& shapes) const {
        std::map<u32, Tri> found;
        for (const OracleLeaf& leaf : m_leaves) {
            const Tri t = taken(leaf, shapes);
            for (u32 cell : leaf.cells) {
                const u32 k = clusterOf(leaf.stored, cell);
                // One taken leaf is enough for its cluster. Clusters whose leaves all fail stay at
                // No and are dropped by split.
                found[k] = either(found.count(k) ? found[k] : Tri::No, t);
            }
        }
        return split(found);
    }

private:
    // A leaf must pass every shape, since the shapes of a region intersect. With no shapes the
    // answer is Yes for every leaf.
    static Tri taken(const OracleLeaf& leaf, const std::vector<Shape>& shapes) {
        Tri t = Tri::Yes;
        for (const Shape& s : shapes)
            t = both(t, leafTaken(leaf.box, s));
        return t;
    }
    static Expected split(const std::map<u32, Tri>& found) {
        Expected e;
        for (const auto& [k, t] : found) {
            if (t == Tri::Yes)
                e.yes.insert(k);
            else if (t == Tri::Maybe)
                e.maybe.insert(k);
        }
        return e;
    }

    const TomeWorld& m_world;
    std::vector<OracleLeaf> m_leaves;
};

// The list holds every certain entry and nothing outside the doubtful ones, each once.
void expectMatches(const Expected& expected, const std::vector<u32>& actual, const std::string& what, u32& doubtful) {
    // Insertion into the set fails for a value already seen, which is how a duplicate in the list
    // shows up.
    std::set<u32> seen;
    for (u32 v : actual) {
        EXPECT_TRUE(seen.insert(v).second) << what << ": " << v << " listed twice";
        EXPECT_TRUE(expected.yes.count(v) || expected.maybe.count(v)) << what << ": " << v << " listed but outside";
    }
    for (u32 v : expected.yes)
        EXPECT_TRUE(seen.count(v)) << what << ": " << v << " missing";
    // Doubt is added up over the calls, so that a test can bound it at its end; otherwise an
    // oracle that answered Maybe too often would let wrong results through.
    doubtful += u32(expected.maybe.size());
}

Shape toShape(const RegionShape& s) {
    Shape out{s.type, {}};
    for (u32 k = 0; k < 6; ++k)
        out.v[k] = s.v[k];
    return out;
}

// Draws shapes from a seeded generator. Distribution results and the evaluation order of some
// arguments here are left to the implementation, so a seed need not give the same shapes on
// another platform, and no test should count on a particular one.
struct ShapeSource {
    std::mt19937 random;
    explicit ShapeSource(u32 seed) : random(seed) {}
    f32 uniform(f32 a, f32 b) { return std::uniform_real_distribution<f32>(a, b)(random); }
    // Mostly over the data, some way beyond it on every side.
    Vector3 anywhere() { return {uniform(-10, 50), uniform(-10, 50), uniform(-8, 28)}; }
    RegionShape box() {
        // The extents are added to the minimum and are not negative, so the box is never inverted;
        // it can be flat.
        const Vector3 a = anywhere();
        return RegionShape::box(a, a + Vector3(uniform(0, 20), uniform(0, 20), uniform(0, 10)));
    }
    RegionShape sphere() { return RegionShape::sphere(anywhere(), uniform(0.0f, 15.0f)); }
    RegionShape point() { return RegionShape::point(anywhere()); }
    RegionShape plane() {
        // The offset puts the plane through a random point near the data, so that many planes cut
        // it. The normal is not scaled to unit length.
        Vector3 n(uniform(-1, 1), uniform(-1, 1), uniform(-1, 1));
        return RegionShape::plane(Vector4(n, -dot(n, anywhere())));
    }
};

std::vector<u32> listed(ObjectList& list) { return list.values(); }

class RegionQueries : public ::testing::TestWithParam<u32> {
protected:
    // The fixture and the oracle are both built from m_world, so it has to stay declared before
    // them.
    RegionQueries() : m_world(makeRegionWorld(GetParam())), m_fixture(m_world), m_oracle(m_world) {}
    Runtime::Query& query() { return m_fixture.query(); }
    u32 objectCount() const { return u32(m_world.objects.size()); }

    TomeWorld m_world;
    QueryFixture m_fixture;
    Oracle m_oracle;
    RecordingRenderer m_renderer;
};

TEST_P(RegionQueries, BoxesSpheresAndPointsListTheOracleSets) {
    // Every test derives its own seed from the parameter, so the tests do not repeat each other's
    // sequence.
    ShapeSource source(GetParam() * 7 + 1);
    u32 doubtful = 0, nonEmpty = 0;
    const u8* top = m_fixture.arenaTop();
    for (u32 i = 0; i < 200; ++i) {
        const RegionShape shapes[3] = {source.box(), source.sphere(), source.point()};
        for (const RegionShape& s : shapes) {
            const std::string what = "shape " + std::to_string(i) + " type " + std::to_string(s.type);
            // Each list is built with the full count of its kind, which a result without
            // duplicates cannot exceed.
            ObjectList objects(objectCount()), clusters(m_world.totalClusters());
            i32 objectResult = 0, clusterResult = 0;
            if (s.type == Runtime::SHAPE_BOX) {
                objectResult = query().queryObjectsInBox(objects.list(), s.getMin(), s.getMax());
                clusterResult = query().queryClustersInBox(clusters.list(), s.getMin(), s.getMax());
            } else if (s.type == Runtime::SHAPE_SPHERE) {
                objectResult = query().queryObjectsInSphere(objects.list(), s.getCentre(), s.getRadius());
                clusterResult = query().queryClustersInSphere(clusters.list(), s.getCentre(), s.getRadius());
            } else {
                objectResult = query().queryObjectsAtPoint(objects.list(), s.getMin());
                // With a renderer the point's clusters come from the region walk; without,
                // from the lookup of its one cell, which the walk's set holds.
                ObjectList lookup(m_world.totalClusters());
                EXPECT_EQ(Runtime::ERROR_OK, query().queryClustersAtPoint(lookup.list(), s.getMin()));
                // The renderer is set for this one query and taken away again, so the lookup in
                // the next round runs without it.
                query().setDebugRenderer(&m_renderer, 0);
                clusterResult = query().queryClustersAtPoint(clusters.list(), s.getMin());
                query().setDebugRenderer(nullptr, 0);
                // The lookup names one cell at most. The walk may name more, since a point on a
                // split is in the leaves on both sides and a shared leaf has two cells.
                EXPECT_LE(lookup.values().size(), 1u) << what;
                const std::vector<u32> walked = clusters.values();
                for (u32 k : lookup.values())
                    EXPECT_TRUE(std::count(walked.begin(), walked.end(), k)) << what;
            }
            EXPECT_EQ(Runtime::ERROR_OK, objectResult) << what;
            EXPECT_EQ(Runtime::ERROR_OK, clusterResult) << what;
            expectMatches(m_oracle.objects({toShape(s)}), listed(objects), what + " objects", doubtful);
            expectMatches(m_oracle.clusters({toShape(s)}), listed(clusters), what + " clusters", doubtful);
            nonEmpty += objects.values().empty() ? 0 : 1;
            // Queries must give back what they take from the arena, so its top is the same after
            // each shape as before the first.
            EXPECT_EQ(top, m_fixture.arenaTop()) << what;
        }
    }
    EXPECT_LT(doubtful, 10u) << "shapes on a boundary are rare";
    // Without a lower limit, queries and oracle agreeing on empty sets would pass. There are 600
    // shapes per seed.
    EXPECT_GT(nonEmpty, 100u) << "many shapes reach something";
}

TEST_P(RegionQueries, FrustaListTheOracleClusters) {
    ShapeSource source(GetParam() * 11 + 3);
    u32 doubtful = 0, nonEmpty = 0;
    for (u32 i = 0; i < 200; ++i) {
        const Vector3 eye = source.anywhere();
        // The pitch stays within 1.2 radians, short of straight up at about 1.57, and the near
        // distance of at most 2 stays below the far distance of at least 5.
        const f64 yaw = source.uniform(0, 6.2831853f), pitch = source.uniform(-1.2f, 1.2f);
        const f64 f[3] = {std::cos(pitch) * std::cos(yaw), std::cos(pitch) * std::sin(yaw), std::sin(pitch)};
        // up: orthogonal to forward, from the z axis.
        f64 up[3] = {-std::sin(pitch) * std::cos(yaw), -std::sin(pitch) * std::sin(yaw), std::cos(pitch)};
        const f64 fov = source.uniform(30, 110), nearPlane = source.uniform(0.1f, 2), farPlane = source.uniform(5, 60);
        const GridCamera camera{{eye.x, eye.y, eye.z}, {f[0], f[1], f[2]}, {up[0], up[1], up[2]}, fov, 1.0, nearPlane,
                                farPlane};
        f64 right[3];
        camera.right(right);
        // Inside where |x|, |y| <= z tan(fov / 2) and near <= z <= far, in camera axes.
        const f64 t = std::tan(fov * 0.5 * 3.14159265358979 / 180.0);
        std::vector<Shape> planes;
        // Builds a plane through the eye, facing along n. The near and far planes start here too
        // and are moved afterwards.
        auto addPlane = [&](const f64* n) {
            const f64 d = -(n[0] * eye.x + n[1] * eye.y + n[2] * eye.z);
            planes.push_back({Runtime::SHAPE_PLANE, {n[0], n[1], n[2], d, 0, 0}});
        };
        for (const f64* side : {right, up}) {
            for (f64 s : {1.0, -1.0}) {
                // Requires s * x + z * t >= 0, which for both signs together means |x| <= z * t.
                // At 90 degrees t is 1, so a point with x = 3 and z = 2 fails the plane with s =
                // -1 by giving -1.
                const f64 n[3] = {s * side[0] + t * f[0], s * side[1] + t * f[1], s * side[2] + t * f[2]};
                addPlane(n);
            }
        }
        addPlane(f);
        // Moves the plane just added, so it has to follow its addPlane call. With a near distance
        // of 2, a point at z = 1 now gives -1.
        planes.back().v[3] -= nearPlane;
        const f64 back[3] = {-f[0], -f[1], -f[2]};
        addPlane(back);
        planes.back().v[3] += farPlane;

        ObjectList clusters(m_world.totalClusters());
        const Runtime::CameraTransform transform = camera.transform();
        ASSERT_EQ(Runtime::ERROR_OK, query().queryClustersInFrustum(clusters.list(), &transform));
        // The six planes are tested one at a time, so a leaf outside the frustum that crosses each
        // of them still counts as taken.
        expectMatches(m_oracle.clusters(planes), listed(clusters), "frustum " + std::to_string(i), doubtful);
        nonEmpty += clusters.values().empty() ? 0 : 1;
    }
    EXPECT_LT(doubtful, 10u);
    EXPECT_GT(nonEmpty, 50u);
}

TEST_P(RegionQueries, RegionsOfSeveralShapesAndOfClustersListTheOracleSets) {
    ShapeSource source(GetParam() * 13 + 5);
    const u32 total = m_world.totalClusters();
    // The region and its bits live in this block; the extra Vector4 covers the remainder that the
    // division drops.
    std::vector<Vector4> block(Region::bytesFor(total) / sizeof(Vector4) + 1);
    Region* region = new (block.data()) Region(total);
    u32 doubtful = 0;
    for (u32 i = 0; i < 200; ++i) {
        const std::string what = "region " + std::to_string(i);
        const u32 kind = i % 4;  // shapes only, bits only, bits and shapes, bits only
        // The region is reused, and the expectations below hold only if both calls also drop the
        // shapes of the round before. After clear, reset has to bring the bits back.
        if (kind == 0)
            region->clear();
        else
            region->reset(total);
        std::vector<Shape> accepted;
        std::set<u32> bits;
        if (kind == 0 || kind == 2) {
            for (const RegionShape& s : {source.box(), source.sphere(), source.plane()}) {
                // Refused shapes are kept from the oracle. A plane that holds the whole box is
                // accepted without being stored; testing it in the oracle changes nothing, as
                // whatever reaches the box also reaches the plane.
                if (region->addShape(s))
                    accepted.push_back(toShape(s));
            }
        }
        for (u32 k = 0; k < total && kind != 0; ++k) {
            if (source.random() % 2) {
                region->setCluster(k);
                bits.insert(k);
            }
        }
        ObjectList objects(objectCount()), clusters(total);
        ASSERT_EQ(Runtime::ERROR_OK, query().queryObjectsInRegion(objects.list(), region)) << what;
        ASSERT_EQ(Runtime::ERROR_OK, query().queryClustersInRegion(clusters.list(), region)) << what;
        if (kind == 0 || kind == 2) {
            // The oracle reads an empty set as "all clusters". If no bit was drawn, ~0u stands in:
            // it matches no cluster, so nothing is expected.
            expectMatches(m_oracle.objects(accepted, kind == 2 && bits.empty() ? std::set<u32>{~0u} : bits),
                          listed(objects), what + " objects", doubtful);
        } else {
            // Bits and no shape: the objects of the clusters' records, cluster by cluster.
            std::vector<u32> expected;
            // The bits are visited in ascending order and an object is kept where it first
            // appears, because the comparison below checks the order as well.
            for (u32 k : bits)
                for (u32 o : m_world.clusters[k].objects)
                    if (std::find(expected.begin(), expected.end(), o) == expected.end())
                        expected.push_back(o);
            EXPECT_EQ(expected, listed(objects)) << what;
        }
        if (kind == 0) {
            expectMatches(m_oracle.clusters(accepted), listed(clusters), what + " clusters", doubtful);
        } else {
            // Cluster bits answer for themselves, in ascending order; the shapes are not read.
            EXPECT_EQ(std::vector<u32>(bits.begin(), bits.end()), listed(clusters)) << what;
        }
    }
    EXPECT_LT(doubtful, 10u);
    // The vector frees memory but knows nothing of the region built in it, so the destructor is
    // called by hand.
    region->~Region();
}

// The parameter seeds both the world and the shapes, so each test runs on two different worlds.
INSTANTIATE_TEST_SUITE_P(Seeds, RegionQueries, ::testing::Values(1u, 2u));

} // namespace
} // namespace Kavro::Test
