// Region shapes: the shape-box tests, shape relations, merging shapes into a region, its
// bits and bounds, and the pruning walk at split planes.
#include "kavroIntersectRegion.hpp"
#include "kavroTomeBuilder.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using Kavro::f32;
using Kavro::i32;
using Kavro::u32;
using Kavro::u8;
using namespace Kavro::Runtime;
using Kavro::Test::WorldBox;
using Kavro::Test::WorldTree;

namespace {

// The box most tests measure against. With minimum 0 and maximum 10 the expected values can be
// worked out by hand.
const Vector3 kMin(0, 0, 0), kMax(10, 10, 10);

RegionShape box(f32 x0, f32 y0, f32 z0, f32 x1, f32 y1, f32 z1) { return RegionShape::box({x0, y0, z0}, {x1, y1, z1}); }
// A plane keeps the side where n * p + d >= 0: plane(1, 0, 0, -5) keeps x >= 5, and plane(-1, 0,
// 0, 2.5) keeps x <= 2.5.
RegionShape plane(f32 nx, f32 ny, f32 nz, f32 d) { return RegionShape::plane({nx, ny, nz, d}); }
RegionShape sphere(f32 x, f32 y, f32 z, f32 r) { return RegionShape::sphere({x, y, z}, r); }
RegionShape point(f32 x, f32 y, f32 z) { return RegionShape::point({x, y, z}); }

} // namespace

TEST(RegionShape, TestsAgainstTheBoxZeroToTen) {
    struct Case {
        const char* what;
        RegionShape shape;
        bool reaches;      // testShapeBox
        bool reachesNode;  // shapeReachesNode
    };
    // The two tests part at contact with a plane, at points and at unknown types. Plane (1, 0, 0,
    // -10) has a maximum of 0 over the box: enough for testShapeBox, not for shapeReachesNode,
    // which needs more than 0. The corner spheres lie at a squared distance of 3, between 1.7
    // squared (2.89) and 1.75 squared (3.0625).
    const Case cases[] = {
        {"box inside", box(1, 1, 1, 2, 2, 2), true, true},
        {"box touching the max face", box(10, 0, 0, 12, 1, 1), true, true},
        {"box just beyond", box(10.001f, 0, 0, 12, 1, 1), false, false},
        {"box beyond on z only", box(1, 1, 11, 2, 2, 12), false, false},
        {"box around", box(-1, -1, -1, 11, 11, 11), true, true},
        {"sphere inside", sphere(5, 5, 5, 1), true, true},
        {"sphere touching a face", sphere(12, 5, 5, 2), true, true},
        {"sphere near a corner, out of reach", sphere(11, 11, 11, 1.7f), false, false},
        {"sphere near a corner, in reach", sphere(11, 11, 11, 1.75f), true, true},
        {"sphere far on one axis", sphere(5, 5, 20, 9.99f), false, false},
        {"point inside", point(3, 4, 5), true, true},
        {"point on a face", point(10, 4, 5), true, true},
        {"point outside reaches every box but no node", point(30, 4, 5), true, false},
        {"plane cutting", plane(1, 0, 0, -5), true, true},
        {"plane holding the box", plane(1, 0, 0, 1), true, true},
        {"plane touching the max corner only", plane(1, 0, 0, -10), true, false},
        {"plane beyond", plane(1, 0, 0, -11), false, false},
        {"plane facing away, touching the min corner", plane(-1, -1, 0, 0), true, false},
        {"unknown type", RegionShape{9, {0, 0, 0, 0, 0, 0}}, true, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.reaches, testShapeBox(kMin, kMax, c.shape)) << c.what;
        EXPECT_EQ(c.reachesNode, shapeReachesNode(kMin, kMax, c.shape)) << c.what;
    }
}

TEST(RegionShape, PlaneExtremesAndPlaneSets) {
    // The maximum is at corner (10, 0, 10), where the value is 18, and the minimum at (0, 10, 0),
    // where it is -17: each axis picks its corner by the sign of the normal.
    const Vector4 p(1, -2, 0.5f, 3);
    EXPECT_FLOAT_EQ(3 + 10 - 0 + 5, planeMaxOverBox(kMin, kMax, p));
    EXPECT_FLOAT_EQ(3 + 0 - 20 + 0, planeMinOverBox(kMin, kMax, p));
    // -0 has its sign bit set: the minimum corner on that axis, as for any negative normal.
    EXPECT_FLOAT_EQ(-1.0f, planeMaxOverBox(kMin, kMax, Vector4(-0.0f, 0, 0, -1)));
    // Keeps 4 <= x <= 6, which the box reaches from both sides. With a count of 0 no plane can
    // reject the box, so the answer is true.
    const Vector4 slab[2] = {{1, 0, 0, -4}, {-1, 0, 0, 6}};
    EXPECT_TRUE(boxReachesPlanes(kMin, kMax, slab, 2));
    EXPECT_TRUE(boxReachesPlanes(kMin, kMax, slab, 0));
    // The second plane keeps x <= -11 and has a maximum of -11 over the box. One such plane is
    // enough to reject it.
    const Vector4 apart[2] = {{1, 0, 0, -4}, {-1, 0, 0, -11}};
    EXPECT_FALSE(boxReachesPlanes(kMin, kMax, apart, 2));
    EXPECT_TRUE(boxesOverlap(kMin, kMax, {10, 10, 10}, {11, 11, 11})) << "corner contact";
}

TEST(RegionShape, Relations) {
    struct Case {
        RegionShape a, b;
        ShapeRelation expected;
    };
    const RegionShape outer = box(0, 0, 0, 10, 10, 10);
    // Containment is reported where a box meets a box or a plane, and it is strict between boxes,
    // except that equal boxes count as B in A. A sphere against a box is either partial or
    // disjoint. Pairs made of spheres and planes are partial even when they lie far apart, as the
    // two spheres 50 apart show. A point or an unknown type is disjoint from whatever it is paired
    // with, even from a box around it.
    const Case cases[] = {
        {outer, box(1, 1, 1, 2, 2, 2), SHAPE_B_IN_A},
        {box(1, 1, 1, 2, 2, 2), outer, SHAPE_A_IN_B},
        {outer, outer, SHAPE_B_IN_A},
        {box(0, 1, 1, 2, 2, 2), outer, SHAPES_PARTIAL},  // inside but sharing a face: not strictly
        {outer, box(5, 5, 5, 15, 15, 15), SHAPES_PARTIAL},
        {outer, box(11, 0, 0, 12, 1, 1), SHAPES_DISJOINT},
        {outer, sphere(5, 5, 5, 1), SHAPES_PARTIAL},
        {sphere(20, 5, 5, 1), outer, SHAPES_DISJOINT},
        {outer, plane(1, 0, 0, 1), SHAPE_A_IN_B},
        {outer, plane(1, 0, 0, -5), SHAPES_PARTIAL},
        {outer, plane(1, 0, 0, -10), SHAPES_DISJOINT},  // only touching: disjoint
        {plane(1, 0, 0, 1), outer, SHAPE_B_IN_A},
        {plane(-1, 0, 0, -1), outer, SHAPES_DISJOINT},
        {sphere(0, 0, 0, 1), sphere(50, 0, 0, 1), SHAPES_PARTIAL},
        {plane(1, 0, 0, 0), plane(-1, 0, 0, -5), SHAPES_PARTIAL},
        {sphere(0, 0, 0, 1), plane(1, 0, 0, 0), SHAPES_PARTIAL},
        {point(1, 1, 1), outer, SHAPES_DISJOINT},
        {outer, point(1, 1, 1), SHAPES_DISJOINT},
        {point(1, 1, 1), point(1, 1, 1), SHAPES_DISJOINT},
        {RegionShape{7, {}}, outer, SHAPES_DISJOINT},
    };
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(cases[i].expected, shapeRelation(cases[i].a, cases[i].b)) << "case " << i;
}

TEST(Region, AddShapeMergesNestedShapesAndRefusesDisjointOnes) {
    // A step can be accepted without raising the count: true says that the region now respects the
    // shape, not that it was stored.
    struct Step {
        RegionShape shape;
        bool accepted;
        i32 countAfter;
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
        i32 finalFirstType;
    };
    const RegionShape outer = box(0, 0, 0, 10, 10, 10), inner = box(2, 2, 2, 3, 3, 3);
    // A region is the intersection of its shapes, so of two nested ones the smaller is enough,
    // whichever comes first. A point counts as disjoint from other shapes, so it can be accepted
    // by an empty region but neither joins one with a shape nor lets others join it. Spheres are
    // not compared with each other, so concentric ones take two places.
    const Case cases[] = {
        {"an inner box replaces the outer", {{outer, true, 1}, {inner, true, 1}}, SHAPE_BOX},
        {"an outer box is not added", {{inner, true, 1}, {outer, true, 1}}, SHAPE_BOX},
        {"a disjoint box is refused", {{outer, true, 1}, {box(20, 0, 0, 21, 1, 1), false, 1}}, SHAPE_BOX},
        {"a plane holding the box is not added", {{inner, true, 1}, {plane(1, 0, 0, 0), true, 1}}, SHAPE_BOX},
        {"a box inside the plane replaces it", {{plane(1, 0, 0, 0), true, 1}, {inner, true, 1}}, SHAPE_BOX},
        {"a cutting plane is appended", {{outer, true, 1}, {plane(1, 0, 0, -5), true, 2}}, SHAPE_BOX},
        {"a point refuses later shapes", {{point(1, 1, 1), true, 1}, {outer, false, 1}, {sphere(1, 1, 1, 5), false, 1}},
         SHAPE_POINT},
        {"a point cannot join", {{outer, true, 1}, {point(1, 1, 1), false, 1}}, SHAPE_BOX},
        {"spheres are always appended", {{sphere(0, 0, 0, 1), true, 1}, {sphere(0, 0, 0, 2), true, 2}}, SHAPE_SPHERE},
    };
    for (const Case& c : cases) {
        Region region;
        for (const Step& s : c.steps) {
            EXPECT_EQ(s.accepted, region.addShape(s.shape)) << c.what;
            EXPECT_EQ(s.countAfter, region.getShapeCount()) << c.what;
        }
        EXPECT_EQ(u32(c.finalFirstType), region.getShape(0).type) << c.what;
    }
    // The type in the table cannot tell the inner box from the outer one, so the stored minimum is
    // compared here.
    Region replaced;
    replaced.addShape(outer);
    replaced.addShape(inner);
    EXPECT_EQ(inner.getMin(), replaced.getShape(0).getMin());
}

TEST(Region, HoldsAtMostEightShapesAndPlanesStopAtTheFirstRefusal) {
    Region region;
    // Spheres do not merge with each other, so each takes a place of its own and the limit is
    // really reached.
    for (i32 i = 0; i < Region::kMaxShapes; ++i)
        EXPECT_TRUE(region.addShape(sphere(f32(i), 0, 0, 1)));
    EXPECT_FALSE(region.addShape(sphere(0, 0, 0, 1))) << "a ninth shape";
    EXPECT_EQ(Region::kMaxShapes, region.getShapeCount());

    Region framed(box(0, 0, 0, 10, 10, 10));
    // The box takes the first place, and the planes x >= 5 and x <= 8 cut it and are appended. The
    // third keeps x >= 20 and peaks at -10 over the box, so it is refused and the remaining three
    // are not added: 1 + 2 = 3 shapes.
    const Vector4 planes[6] = {{1, 0, 0, -5}, {-1, 0, 0, 8}, {1, 0, 0, -20}, {0, 1, 0, 0}, {0, 1, 0, 1}, {0, 0, 1, 0}};
    EXPECT_FALSE(framed.addPlanes(planes)) << "the third plane misses the box";
    EXPECT_EQ(3, framed.getShapeCount()) << "the planes before the refusal stay";
}

TEST(Region, BitsLiveInTheBlockAndNeverPastIt) {
    // Bits are stored in 32-bit words, so 33 clusters need two words, or 8 bytes. No clusters
    // means no bytes beyond the region itself.
    static_assert(Region::bytesFor(0) == sizeof(Region));
    static_assert(Region::bytesFor(33) == sizeof(Region) + 8);
    static_assert(Region::clustersFor(Region::bytesFor(64)) == 64);
    // The expected count belongs to four-byte pointers, so it is compared only where pointers have
    // that size.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(39680u, Region::clustersFor(Region::kDefaultBlockSize));
    }
    constexpr u32 kClusters = 100;
    // The 64 spare bytes leave room for the alignment below, which uses up to 15, and the rest
    // keep the 0xAB pattern that reveals a write past the end.
    std::vector<u8> block(Region::bytesFor(kClusters) + 64, 0xAB);
    // Rounds the start up to a multiple of 16. An address with remainder 5 moves by 11; the outer
    // % 16 turns a shift of 16 into 0 when it is already aligned.
    auto* region = new (block.data() + (16 - reinterpret_cast<uintptr_t>(block.data()) % 16) % 16) Region(kClusters);
    const u8* blockEnd = reinterpret_cast<const u8*>(region) + Region::bytesFor(kClusters);
    ASSERT_TRUE(region->hasClusterBits());
    EXPECT_EQ(reinterpret_cast<u8*>(region) + sizeof(Region), reinterpret_cast<u8*>(region->getClusterBits()));
    // Aligned bits follow from an aligned region whose size is a multiple of 16, since the bits
    // start directly behind it.
    EXPECT_EQ(0u, reinterpret_cast<uintptr_t>(region->getClusterBits()) % 16);
    // The memory held 0xAB before, so clear bits here show that the constructor zeroes them.
    for (u32 k = 0; k < kClusters; ++k)
        EXPECT_FALSE(region->testCluster(k));
    region->setCluster(99);
    region->setCluster(100);  // past the bits: ignored
    EXPECT_TRUE(region->testCluster(99));
    // Bit 100 would still fall into the fourth word, which covers 96 to 127. The limit is
    // therefore the number of clusters, not the end of the last word.
    EXPECT_FALSE(region->testCluster(100));
    EXPECT_EQ(0xAB, *blockEnd) << "nothing written past the block";

    // 101 bits would fit into the same four words, but the count given at construction is the
    // limit. A refused reset leaves no bits at all rather than fewer.
    region->reset(kClusters + 1);  // more than the block holds
    EXPECT_FALSE(region->hasClusterBits());
    EXPECT_EQ(0xAB, *blockEnd);
    // A smaller count works again after the refusal, so the region still knows how much room it
    // has.
    region->reset(40);
    ASSERT_TRUE(region->hasClusterBits());
    EXPECT_EQ(40u, region->getClusterBitCount());
    EXPECT_FALSE(region->testCluster(99)) << "reset clears and bounds the bits";
    region->reset(0);
    EXPECT_FALSE(region->hasClusterBits());

    Region stackRegion;
    stackRegion.reset(64);
    EXPECT_FALSE(stackRegion.hasClusterBits()) << "a region without room never takes bits";

    region->reset(kClusters);
    region->addShape(box(0, 0, 0, 1, 1, 1));
    Region copy;
    // The copy gets the shapes but points at the same bits, so it must not use them once the
    // original's block is gone.
    copy.copyFrom(*region);
    EXPECT_EQ(region->getClusterBits(), copy.getClusterBits()) << "bits are shared";
    EXPECT_EQ(1, copy.getShapeCount());
    copy.clear();
    EXPECT_FALSE(copy.hasClusterBits());
    EXPECT_EQ(0, copy.getShapeCount());
    region->~Region();
}

TEST(Region, BoundsNarrowByBoxesAndSpheres) {
    Region region;
    Vector3 min, max;
    // With no shapes the bounds are the whole finite float range, so that any box or sphere can
    // narrow them.
    region.getBounds(min, max);
    EXPECT_EQ(Vector3(-3.4028235e38f, -3.4028235e38f, -3.4028235e38f), min);
    EXPECT_EQ(Vector3(3.4028235e38f, 3.4028235e38f, 3.4028235e38f), max);
    region.addShape(box(0, 0, 0, 10, 10, 10));
    // The sphere spans 7 to 11 on x and 3 to 7 on y and z. Cut with the box, this gives (7, 3, 3)
    // to (10, 7, 7). The plane keeps x >= 1, below the 7 already reached, and leaves the result
    // alone.
    region.addShape(sphere(9, 5, 5, 2));
    region.addShape(plane(1, 0, 0, -1));
    region.getBounds(min, max);
    EXPECT_EQ(Vector3(7, 3, 3), min);
    EXPECT_EQ(Vector3(10, 7, 7), max);
}

namespace {

// The leaves an IntersectRegion walk reaches over a tree.
std::vector<u32> walkedLeaves(const WorldTree& tree, const WorldBox& root, const Region& region) {
    std::vector<u32> words = tree.encode();
    // The view points into words and does not own them, so words has to live as long as the walk.
    TreeView view{tree.nodeCount(), reinterpret_cast<const u8*>(words.data())};
    IntersectRegion walk(region);
    std::vector<u32> leaves;
    // A walk that cannot start counts as one that reaches no leaf, so cases that miss the whole
    // tree expect an empty list.
    if (!walk.init(view, root.min.data(), root.max.data(), nullptr, nullptr, BSPTraversal::kUseDefaultDepth))
        return leaves;
    BSPNode node;
    while (walk.next(node))
        leaves.push_back(leafIndexOf(view, node.node));
    // Sorted so that the comparison does not depend on the order in which the walk visits the
    // leaves.
    std::sort(leaves.begin(), leaves.end());
    return leaves;
}

} // namespace

TEST(IntersectRegion, PrunesAtSplitPlanes) {
    // Four leaves along x over [0, 8]: splits at 4, then 2 and 6.
    const WorldTree tree = WorldTree::grid({0, 0});
    const WorldBox root{{0, 0, 0}, {8, 8, 8}};
    struct Case {
        const char* what;
        RegionShape shape;
        std::vector<u32> leaves;
    };
    // At a split, a box that only touches the plane stays on its own side, while a point on it
    // goes both ways. Sphere (4, 4, 4) with radius 2.5 spans 1.5 to 6.5 on x and so reaches leaf
    // 0, which ends at 2, and leaf 3, which starts at 6. The sphere at z = 11 is 3 away from the
    // tree's top at 8 and misses it. The plane keeping x >= 8 touches the last face, which is not
    // enough.
    const Case cases[] = {
        {"a box with min on a split enters only the upper side", box(4, 1, 1, 5, 2, 2), {2}},
        {"a box with max on a split enters only the lower side", box(3, 1, 1, 4, 2, 2), {1}},
        {"a box across a split", box(3, 1, 1, 5, 2, 2), {1, 2}},
        {"a point on a split enters both sides", point(4, 1, 1), {1, 2}},
        {"a point inside a leaf", point(7, 1, 1), {3}},
        {"a sphere across two splits", sphere(4, 4, 4, 2.5f), {0, 1, 2, 3}},
        {"a sphere inside one leaf", sphere(1, 4, 4, 0.5f), {0}},
        {"a sphere beside the tree, across a split", sphere(4, 4, 11, 2.5f), {}},
        {"a plane keeping x >= 5", plane(1, 0, 0, -5), {2, 3}},
        {"a plane keeping x <= 2.5", plane(-1, 0, 0, 2.5f), {0, 1}},
        {"a plane keeping nothing", plane(1, 0, 0, -8), {}},
        {"an unknown type", RegionShape{5, {}}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.leaves, walkedLeaves(tree, root, Region(c.shape))) << c.what;

    // Together the planes keep 1 <= x <= 3. Either one alone would allow more: the first reaches
    // all four leaves, and the second removes leaves 2 and 3.
    Region slab(plane(1, 0, 0, -1));
    slab.addShape(plane(-1, 0, 0, 3));
    EXPECT_EQ((std::vector<u32>{0, 1}), walkedLeaves(tree, root, slab)) << "two planes intersect";
    EXPECT_EQ((std::vector<u32>{0, 1, 2, 3}), walkedLeaves(tree, root, Region())) << "no shape: every leaf";
}
