// Implicit trees: the rank directory against brute force, and the walkers against the
// world description's own tree helpers.
#include "kavroBSPTraversal.hpp"
#include "kavroTomeBuilder.hpp"

#include <gtest/gtest.h>

#include <random>

using Kavro::u32;
using Kavro::f32;
using Kavro::u8;
using Kavro::i32;
using Kavro::u64;
using Kavro::f64;
using namespace Kavro::Runtime;
using Kavro::Test::WorldBox;
using Kavro::Test::WorldTree;

namespace {

// A random valid tree: breadth-first, each node split with probability p below maxDepth.
WorldTree randomTree(std::mt19937& rng, u32 targetNodes, u32 maxDepth = 20) {
    WorldTree tree;
    tree.codes.clear();
    std::vector<u32> depth{0};
    std::uniform_int_distribution<int> axis(0, 2);
    for (size_t i = 0; i < depth.size(); ++i) {
        bool split = depth[i] < maxDepth && depth.size() + 2 <= targetNodes && (rng() % 8 != 0 || i + 1 == depth.size());
        tree.codes.push_back(split ? u8(axis(rng)) : 3);
        if (split) {
            depth.push_back(depth[i] + 1);
            depth.push_back(depth[i] + 1);
        }
    }
    return tree;
}

struct EncodedTree {
    std::vector<u32> words;
    TreeView view;
    explicit EncodedTree(const WorldTree& tree) : words(tree.encode()) {
        view = {tree.nodeCount(), reinterpret_cast<const u8*>(words.data())};
    }
};

} // namespace

TEST(ImplicitTree, DirectoryRankEqualsBruteForce) {
    std::mt19937 rng(11);
    // Arbitrary code sequences (the directory does not need a valid tree), including sizes
    // that are multiples of 16, 256 and 65,536 where the last entry sits past the codes.
    for (u32 n : {1u, 15u, 16u, 17u, 256u, 4096u, 4097u, 4111u, 65535u, 65536u, 65537u, 140001u}) {
        WorldTree tree;
        tree.codes.resize(n);
        for (u8& c : tree.codes)
            c = u8(rng() % 4);
        EncodedTree encoded(tree);
        u32 r = 0;
        for (u32 i = 0; i < n; ++i) {
            r += tree.codes[i] != 3;
            if (i % 97 == 0 || i + 1 == n || i == 4095 || i == 4111 || i == 65535) {
                ASSERT_EQ(rank(encoded.view, i), r) << "n " << n << " node " << i;
            }
        }
    }
}

TEST(ImplicitTree, LocateAndLeafIndices) {
    WorldBox box{{0, 0, 0}, {10, 10, 10}};
    WorldTree one;
    EncodedTree single(one);
    NodeLocator locator;
    BSPNode out{};
    f32 p[3] = {3, 3, 3};
    ASSERT_TRUE(locator.locate(single.view, &box.min.x, &box.max.x, p, out));
    EXPECT_EQ(out.node, 0u);
    EXPECT_EQ(leafIndexOf(single.view, out.node), 0u);

    WorldTree split;
    split.codes = {0, 3, 3};
    EncodedTree three(split);
    struct Case {
        f32 x;
        i32 node;  // -1: outside
    } cases[] = {{2, 1}, {5, 2}, {10, 2}, {0, 1}, {10.001f, -1}, {-0.001f, -1}};
    for (const Case& c : cases) {
        f32 q[3] = {c.x, 5, 5};
        bool found = locator.locate(three.view, &box.min.x, &box.max.x, q, out);
        EXPECT_EQ(found, c.node >= 0) << c.x;
        if (found) {
            EXPECT_EQ(out.node, u32(c.node)) << c.x;
        }
    }
}

TEST(ImplicitTree, RandomTreesLocateLikeTheWorldDescription) {
    std::mt19937 rng(5);
    WorldBox box{{-8, 0, 2}, {8, 4, 66}};
    for (int round = 0; round < 30; ++round) {
        WorldTree tree = randomTree(rng, 2 + rng() % 3000);
        EncodedTree encoded(tree);
        std::vector<WorldBox> leaves = tree.leafBoxes(box);
        std::uniform_real_distribution<f32> u(0, 1);
        NodeLocator locator;
        for (int i = 0; i < 200; ++i) {
            // Half the points on a leaf's corner, where the upper-half rule decides.
            Vector3 p;
            if (i % 2) {
                const WorldBox& l = leaves[rng() % leaves.size()];
                p = l.min;
            } else {
                for (u32 k = 0; k < 3; ++k)
                    p[k] = box.min[k] + u(rng) * (box.max[k] - box.min[k]);
            }
            BSPNode out{};
            ASSERT_TRUE(locator.locate(encoded.view, &box.min.x, &box.max.x, &p.x, out));
            EXPECT_EQ(i32(leafIndexOf(encoded.view, out.node)), tree.leafOf(box, p)) << round << " " << i;
            EXPECT_EQ(out.code, kLeafCode);
        }
        // A full walk meets every leaf once, each with its own box.
        BSPTraversal walk;
        ASSERT_TRUE(walk.init(encoded.view, &box.min.x, &box.max.x, nullptr, nullptr, BSPTraversal::kUseDefaultDepth));
        BSPNode node{};
        u32 count = 0;
        while (walk.next(node)) {
            u32 leaf = leafIndexOf(encoded.view, node.node);
            ASSERT_LT(leaf, leaves.size());
            EXPECT_EQ(Vector3(node.min), leaves[leaf].min);
            EXPECT_EQ(Vector3(node.max), leaves[leaf].max);
            ++count;
        }
        EXPECT_EQ(count, leaves.size());
    }
}

namespace {
// Records the order in which a walk meets leaves.
class OrderWalk : public BSPTraversal {};
} // namespace

TEST(ImplicitTree, ReferencePointOrdersTheWalkNearFirst) {
    WorldTree tree;
    tree.codes = {0, 3, 3};
    EncodedTree encoded(tree);
    WorldBox box{{0, 0, 0}, {10, 10, 10}};
    struct Case {
        f32 x;
        u32 first;
    } cases[] = {{2, 1}, {8, 2}, {5, 1}};  // on the plane: the lower child first
    for (const Case& c : cases) {
        f32 ref[3] = {c.x, 0, 0};
        OrderWalk walk;
        ASSERT_TRUE(walk.init(encoded.view, &box.min.x, &box.max.x, nullptr, ref, BSPTraversal::kUseDefaultDepth));
        BSPNode node{};
        ASSERT_TRUE(walk.next(node));
        EXPECT_EQ(node.node, c.first) << c.x;
    }
    BSPTraversal empty;
    EXPECT_FALSE(empty.init(TreeView{}, &box.min.x, &box.max.x, nullptr, nullptr, 0));
    BSPNode node{};
    EXPECT_FALSE(empty.next(node));
}

TEST(ImplicitTree, DeepTreesNeverPassTheStack) {
    // A chain 60 levels deep: the walk stops descending at depth 40 and stays in its stack.
    WorldTree tree;
    tree.codes.clear();
    for (u32 d = 0; d < 60; ++d)
        tree.codes.insert(tree.codes.end(), {u8(d % 3), 3});
    tree.codes.back() = 3;
    tree.codes.push_back(3);
    tree.codes.erase(tree.codes.begin() + 1);  // root, then (inner, leaf) pairs
    EncodedTree encoded(tree);
    WorldBox box{{0, 0, 0}, {1, 1, 1}};
    BSPTraversal walk;
    ASSERT_TRUE(walk.init(encoded.view, &box.min.x, &box.max.x, nullptr, nullptr, BSPTraversal::kUseDefaultDepth));
    BSPNode node{};
    u32 deepest = 0;
    while (walk.next(node)) {
        deepest = std::max<u32>(deepest, node.depth);
        EXPECT_LE(walk.getStackDepth(), BSPTraversal::kStackSize);
    }
    EXPECT_EQ(deepest, BSPTraversal::kDefaultMaxDepth);
}

namespace {
class CollectNeighbors : public BSPNeighborFinder {
public:
    std::vector<std::pair<u32, i32>> found;
    void onNeighbor(const BSPNode& node, i32 face) override { found.push_back({node.node, face}); }
};
} // namespace

TEST(ImplicitTree, NeighboursShareAFaceNotAnEdge) {
    // 2 x 2 grid on x then y: leaves 0 (x lo, y lo), 1 (x lo, y hi), 2 (x hi, y lo), 3.
    WorldTree tree = WorldTree::grid({0, 1});
    EncodedTree encoded(tree);
    WorldBox box{{0, 0, 0}, {2, 2, 2}};
    std::vector<WorldBox> leaves = tree.leafBoxes(box);
    std::vector<u32> leafNodes = tree.leafNodes();
    BSPNode leaf{};
    for (u32 k = 0; k < 3; ++k) {
        leaf.min[k] = leaves[0].min[k];
        leaf.max[k] = leaves[0].max[k];
    }
    leaf.node = leafNodes[0];
    leaf.code = 3;
    CollectNeighbors finder;
    EXPECT_EQ(finder.find(encoded.view, leaf, &box.min.x, &box.max.x), 2);
    // Face 1 (x max) reaches leaf 2, face 3 (y max) leaf 1; leaf 3 touches only along an edge.
    std::vector<std::pair<u32, i32>> expected{{leafNodes[2], 1}, {leafNodes[1], 3}};
    std::sort(finder.found.begin(), finder.found.end(), [](auto a, auto b) { return a.second < b.second; });
    EXPECT_EQ(finder.found, expected);
}
