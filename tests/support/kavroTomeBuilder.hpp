// Test-side writer of Tome blocks from a world description. The description is the tests'
// oracle: expected answers come from it (and from the tree helpers here), never from the
// bytes written. Header-only so that any test folder, benchmark or fuzz seed tool can use it.
#pragma once

#include "kavroImplicitTree.hpp"
#include "kavroPackedBits.hpp"
#include "kavroPortal.hpp"
#include "kavroTome.hpp"
#include "kavroTomeLoader.hpp"

#include <cstring>
#include <functional>
#include <map>
#include <optional>
#include <queue>
#include <vector>

namespace Kavro::Test {

using Runtime::Vector3;

struct WorldBox {
    Vector3 min;
    Vector3 max;
    bool contains(const Vector3& p) const {
        for (u32 k = 0; k < 3; ++k)
            if (!(min[k] <= p[k] && p[k] <= max[k]))
                return false;
        return true;
    }
};

// An implicit tree as the world describes it: codes in breadth-first order (0, 1, 2 split x,
// y, z at the midpoint; 3 leaf), and what follows from them without the rank directory.
struct WorldTree {
    std::vector<u8> codes{3};

    u32 nodeCount() const { return u32(codes.size()); }
    // children[i] = index of the lower child of inner node i (the upper is one more), in
    // breadth-first order: the children of the inner nodes, in node order, follow the root.
    std::vector<u32> lowerChildren() const {
        std::vector<u32> lower(codes.size(), ~0u);
        u32 next = 1;
        for (u32 i = 0; i < codes.size(); ++i)
            if (codes[i] != 3) {
                lower[i] = next;
                next += 2;
            }
        return lower;
    }
    // Box of every node.
    std::vector<WorldBox> nodeBoxes(const WorldBox& root) const {
        std::vector<WorldBox> boxes(codes.size(), root);
        std::vector<u32> lower = lowerChildren();
        for (u32 i = 0; i < codes.size(); ++i) {
            if (codes[i] == 3 || lower[i] + 1 >= codes.size())
                continue;
            u32 a = codes[i];
            f32 split = (boxes[i].min[a] + boxes[i].max[a]) * 0.5f;
            boxes[lower[i]] = boxes[lower[i] + 1] = boxes[i];
            boxes[lower[i]].max[a] = split;
            boxes[lower[i] + 1].min[a] = split;
        }
        return boxes;
    }
    // Node index of each leaf, in leaf order.
    std::vector<u32> leafNodes() const {
        std::vector<u32> leaves;
        for (u32 i = 0; i < codes.size(); ++i)
            if (codes[i] == 3)
                leaves.push_back(i);
        return leaves;
    }
    u32 leafCount() const { return u32(leafNodes().size()); }
    std::vector<WorldBox> leafBoxes(const WorldBox& root) const {
        std::vector<WorldBox> all = nodeBoxes(root), out;
        for (u32 n : leafNodes())
            out.push_back(all[n]);
        return out;
    }
    // Leaf holding a point (faces included; a point on a split goes to the upper half), -1
    // outside the root box.
    i32 leafOf(const WorldBox& root, const Vector3& p) const {
        if (!root.contains(p))
            return -1;
        std::vector<u32> lower = lowerChildren();
        std::vector<WorldBox> boxes = nodeBoxes(root);
        u32 node = 0;
        while (codes[node] != 3) {
            u32 a = codes[node];
            f32 split = (boxes[node].min[a] + boxes[node].max[a]) * 0.5f;
            node = p[a] < split ? lower[node] : lower[node] + 1;
        }
        std::vector<u32> leaves = leafNodes();
        for (u32 l = 0; l < leaves.size(); ++l)
            if (leaves[l] == node)
                return i32(l);
        return -1;
    }

    // A full tree of `levels` levels splitting along the axes in turn (x first).
    static WorldTree grid(const std::vector<u8>& axesPerLevel) {
        WorldTree t;
        t.codes.clear();
        u32 width = 1;
        for (u8 axis : axesPerLevel) {
            t.codes.insert(t.codes.end(), width, axis);
            width *= 2;
        }
        t.codes.insert(t.codes.end(), width, 3);
        return t;
    }
    // The words the runtime reads: codes, then the rank directory.
    std::vector<u32> encode() const {
        u32 n = nodeCount();
        std::vector<u32> words(Runtime::treeWords(n), 0);
        for (u32 i = 0; i < n; ++i)
            words[i >> 4] |= u32(codes[i]) << (2 * (i & 15));
        Runtime::buildRankDirectory(words.data(), n, words.data() + Runtime::codeWords(n));
        return words;
    }
};

// A portal in world coordinates: the plane on `axis` and the rectangle [sMin, sMax] on axis
// (axis + 1) % 3 and [tMin, tMax] on (axis + 2) % 3. Quantised by the builder.
struct WorldPortal {
    u32 targetTile = 0;
    u32 targetLocal = 0;
    u32 axis = 0;
    f32 plane = 0;
    f32 sMin = 0, sMax = 0, tMin = 0, tMax = 0;
    u32 facing = 0;  // 1: crossed by a viewer on the smaller-coordinate side
    u32 targetSlot = 0;
    bool slotCheck = false;
    bool skip = false;
    std::optional<u32> gate;  // gate index: a gate portal
};

struct WorldTriangle {
    Vector3 p0, p1, p2;
};

// A leaf shared by two cells: the other cell wins where the point lies strictly in front of
// one of the triangles.
struct WorldSharedLeaf {
    u32 otherCell = 0;
    std::vector<WorldTriangle> triangles;
};

struct WorldCell {
    std::vector<WorldPortal> portals;
    std::vector<u32> objects;
    std::optional<WorldBox> box;  // written as a quantised cell box when every cell has one
};

struct WorldTile {
    bool present = true;
    std::optional<u32> id;  // default: the tile index whose stored tiles hold it
    i32 slot = 0;
    WorldTree tree;
    std::optional<WorldBox> box;  // default: the top-tree leaf box of its id
    std::vector<WorldCell> cells;
    std::vector<i32> leafCell;  // per leaf, -1 none; default: leaf i -> cell i
    std::map<u32, WorldSharedLeaf> shared;
    std::vector<u32> clusterFirstCell;  // first cell of each local cluster
    // PVS: what rows hold, the group of each leaf (-1 none), each row's visible objects and
    // global clusters.
    u32 pvsFlags = 0;
    std::vector<i32> leafGroup;
    std::vector<std::vector<u32>> rowObjects;
    std::vector<std::vector<u32>> rowClusters;
    // Packed maps and compressed rows (2^log2RowsPerBlock rows per block, literal codes).
    bool packed = false;
    u32 log2RowsPerBlock = 0;
    u32 runUnit = 1;
    // Writes the compressed rows instead of the literal coder when set (rows, words per row).
    std::function<std::vector<u32>(const std::vector<std::vector<u32>>&, u32)> encodeRows;

    u32 clusterCount() const { return u32(clusterFirstCell.size()); }
    i32 cellOfLeaf(u32 leaf) const {
        if (leafCell.empty())
            return leaf < cells.size() ? i32(leaf) : -1;
        return leaf < leafCell.size() ? leafCell[leaf] : -1;
    }
};

// The portal-graph section of the outer block: cells with boxes, object references and
// portals (a rectangle on the two axes after its own; no geometry: always crossed).
struct WorldGraphPortal {
    u32 target = 0;
    u32 axis = 0;
    u32 facing = 0;
    f32 plane = 0;
    f32 s0 = 0, t0 = 0, s1 = 0, t1 = 0;
    bool geometry = true;
};

struct WorldGraphCell {
    WorldBox box;
    std::vector<WorldGraphPortal> portals;
    std::vector<u32> references;
    u32 group = 0;
};

struct WorldObject {
    u32 userId = 0;
    Vector3 min, max;
};

struct WorldCluster {
    std::vector<WorldPortal> portals;  // quantised in the space's box
    std::vector<u32> objects;
};

struct TomeWorld {
    WorldBox bounds{{0, 0, 0}, {10, 10, 10}};
    WorldTree topTree;
    std::vector<WorldTile> tiles;  // stored tiles, in table order
    std::vector<u32> remap;        // empty: tile index t is stored tile t
    std::vector<WorldObject> objects;
    std::vector<u32> globalObjects;
    std::vector<WorldCluster> clusters;  // global clusters; empty: none written
    std::vector<u32> gateIds;
    u32 version = 5;
    u32 dataVersion = 5;
    u32 word13 = 1;
    u32 statisticWord = 0;
    bool objectBounds = true;
    bool prefixArrays = true;
    u32 optionalBytes10 = 0;
    u32 optionalBytes11 = 0;
    bool portalGraph = false;  // writes the section (graphCells, maybe none)
    std::vector<WorldGraphCell> graphCells;

    u32 tileIndexCount() const { return topTree.leafCount(); }
    u32 storedTileOf(u32 tileIndex, u32 slot = 0) const { return (remap.empty() ? tileIndex : remap[tileIndex]) + slot; }
    u32 firstCellOf(u32 stored) const {
        u32 c = 0;
        for (u32 s = 0; s < stored; ++s)
            c += tiles[s].present ? u32(tiles[s].cells.size()) : 0;
        return c;
    }
    u32 firstClusterOf(u32 stored) const {
        u32 c = 0;
        for (u32 s = 0; s < stored; ++s)
            c += tiles[s].present ? tiles[s].clusterCount() : 0;
        return c;
    }
    u32 totalClusters() const { return firstClusterOf(u32(tiles.size())); }
    // The tile index whose stored tiles include stored tile s.
    u32 tileIndexOf(u32 stored) const {
        if (remap.empty())
            return stored;
        u32 t = 0;
        while (t + 1 < remap.size() && remap[t + 1] <= stored)
            ++t;
        return t;
    }
    WorldBox tileBox(u32 stored) const {
        const WorldTile& tile = tiles[stored];
        if (tile.box)
            return *tile.box;
        return topTree.leafBoxes(bounds)[tile.id.value_or(tileIndexOf(stored))];
    }
};

// A 16-byte aligned copy of a built block.
class TomeBytes {
public:
    TomeBytes() = default;
    explicit TomeBytes(const std::vector<u8>& bytes) : m_size(u32(bytes.size())), m_chunks((bytes.size() + 15) / 16 + 1) {
        std::memcpy(data(), bytes.data(), bytes.size());
    }
    u8* data() { return reinterpret_cast<u8*>(m_chunks.data()); }
    const u8* data() const { return reinterpret_cast<const u8*>(m_chunks.data()); }
    u32 size() const { return m_size; }
    std::vector<u8> bytes() const { return std::vector<u8>(data(), data() + m_size); }
    Tome* tome() { return reinterpret_cast<Tome*>(data()); }
    const Tome* tome() const { return reinterpret_cast<const Tome*>(data()); }
    u32 word(u32 i) const { return Runtime::loadWord(data() + 4 * i); }
    void setWord(u32 i, u32 value) { std::memcpy(data() + 4 * i, &value, 4); }
    // Every word byte-swapped, as a machine of the other byte order writes it.
    TomeBytes swapped() const {
        TomeBytes copy = *this;
        Runtime::swapWords32(copy.data(), m_size);
        return copy;
    }

private:
    struct alignas(16) Chunk {
        u8 b[16];
    };
    u32 m_size = 0;
    std::vector<Chunk> m_chunks;
};

namespace Detail {

// Appends sections on 16-byte boundaries and patches offset words.
class BlockWriter {
public:
    std::vector<u8> out;

    u32 position() const { return u32(out.size()); }
    u32 align() {
        out.resize((out.size() + 15) & ~size_t(15), 0);
        return position();
    }
    u32 reserve(u32 bytes) {
        u32 at = align();
        out.resize(out.size() + bytes, 0);
        return at;
    }
    u32 words(const std::vector<u32>& w, bool padWord = false) {
        u32 at = align();
        for (u32 v : w)
            put(v);
        if (padWord)
            put(0);
        return at;
    }
    void put(u32 v) {
        size_t at = out.size();
        out.resize(at + 4);
        std::memcpy(out.data() + at, &v, 4);
    }
    void putFloat(f32 v) {
        u32 w;
        std::memcpy(&w, &v, 4);
        put(w);
    }
    void set(u32 at, u32 v) { std::memcpy(out.data() + at, &v, 4); }
    void setFloat(u32 at, f32 v) { std::memcpy(out.data() + at, &v, 4); }
    void setBox(u32 at, const WorldBox& b) {
        for (u32 k = 0; k < 3; ++k) {
            setFloat(at + 4 * k, b.min[k]);
            setFloat(at + 16 + 4 * k, b.max[k]);
        }
    }
    // Offset of a section at `at` from the owner at `owner`, 0 for an absent section.
    static u32 rel(u32 at, u32 owner) { return at ? at - owner : 0; }
};

inline std::vector<u32> packEntries(const std::vector<u32>& values, u32 width) {
    std::vector<u32> w(Runtime::packedWords(values.size(), width), 0);
    for (size_t k = 0; k < values.size(); ++k) {
        u64 bit = u64(k) * width;
        w[bit >> 5] |= values[k] << (bit & 31);
        if ((bit & 31) + width > 32)
            w[(bit >> 5) + 1] |= values[k] >> (32 - (bit & 31));
    }
    return w;
}

inline u32 range(u32 first, u32 count) { return (first << 12) | count; }

inline void putPortal(BlockWriter& w, const WorldPortal& p, const WorldBox& q) {
    u32 a = p.axis, s = (a + 1) % 3, t = (a + 2) % 3;
    u32 w0 = (p.targetTile & 0x3FFFFF) | (p.targetSlot & 0xF) << 22 | u32(p.slotCheck) << 26 |
             u32(p.gate.has_value()) << 27 | u32(p.skip) << 28 | (p.facing & 1) << 29 | a << 30;
    w.put(w0);
    w.put(Runtime::quantize(p.plane, q.min[a], q.max[a]) | p.targetLocal << 16);
    if (p.gate) {
        w.put(*p.gate);
        w.put(0);
    } else {
        w.put(Runtime::quantize(p.sMin, q.min[s], q.max[s]) | Runtime::quantize(p.sMax, q.min[s], q.max[s]) << 16);
        w.put(Runtime::quantize(p.tMin, q.min[t], q.max[t]) | Runtime::quantize(p.tMax, q.min[t], q.max[t]) << 16);
    }
}

// One row's words from its object and cluster sets.
inline std::vector<u32> rowWords(const TomeWorld& world, const WorldTile& tile, u32 row, u32 bits) {
    std::vector<u32> w(Runtime::wordsForBits(bits), 0);
    u32 objectWords = (tile.pvsFlags & 1) ? Runtime::wordsForBits(u32(world.objects.size())) : 0;
    if (tile.pvsFlags & 1)
        for (u32 o : tile.rowObjects.at(row))
            w[o >> 5] |= 1u << (o & 31);
    if (tile.pvsFlags & 2)
        for (u32 c : tile.rowClusters.at(row))
            w[objectWords + (c >> 5)] |= 1u << (c & 31);
    return w;
}

// Literal run-length code of a row: seven bits per byte, bit 0 first.
inline void appendLiteralCode(std::vector<u8>& bytes, const std::vector<u32>& row) {
    u32 bits = 32 * u32(row.size());
    for (u32 b = 0; b < bits; b += 7) {
        u8 byte = 0;
        for (u32 k = 0; k < 7 && b + k < bits; ++k)
            byte |= u8(((row[(b + k) >> 5] >> ((b + k) & 31)) & 1) << k);
        bytes.push_back(byte);
    }
}

// Compressed rows: header, packed block table, blocks of XOR-delta literal codes.
inline std::vector<u32> compressRows(const std::vector<std::vector<u32>>& rows, const WorldTile& tile) {
    u32 perBlock = 1u << tile.log2RowsPerBlock;
    u32 blocks = u32((rows.size() + perBlock - 1) / perBlock);
    std::vector<u32> data, offsets;
    for (u32 b = 0; b < blocks; ++b) {
        offsets.push_back(u32(data.size()));
        std::vector<u8> bytes;
        for (u32 r = b * perBlock; r < rows.size() && r < (b + 1) * perBlock; ++r) {
            std::vector<u32> code = rows[r];
            if (r != b * perBlock)
                for (size_t i = 0; i < code.size(); ++i)
                    code[i] ^= rows[r - 1][i];
            appendLiteralCode(bytes, code);
        }
        bytes.resize((bytes.size() + 3) & ~size_t(3), 0);
        for (size_t i = 0; i < bytes.size(); i += 4)
            data.push_back(u32(bytes[i]) | u32(bytes[i + 1]) << 8 | u32(bytes[i + 2]) << 16 | u32(bytes[i + 3]) << 24);
    }
    u32 width = Runtime::floorLog2(u32(data.size())) + 1;
    std::vector<u32> out{(tile.runUnit & 0xFF) << 16 | (tile.log2RowsPerBlock & 31) << 24, u32(data.size())};
    for (u32 w : packEntries(offsets, width))
        out.push_back(w);
    out.insert(out.end(), data.begin(), data.end());
    return out;
}

inline u32 writePortalGraph(BlockWriter& w, const std::vector<WorldGraphCell>& cells) {
    std::vector<u32> portals, records, references;
    auto floatBits = [](f32 v) {
        u32 bits;
        std::memcpy(&bits, &v, 4);
        return bits;
    };
    for (const WorldGraphCell& c : cells) {
        records.insert(records.end(), {u32(portals.size() / 6), u32(c.portals.size()), u32(references.size()),
                                       u32(c.references.size())});
        for (u32 k = 0; k < 3; ++k)
            records.push_back(floatBits(c.box.min[k]));
        for (u32 k = 0; k < 3; ++k)
            records.push_back(floatBits(c.box.max[k]));
        records.push_back(c.group);
        for (const WorldGraphPortal& p : c.portals) {
            const u32 flags = p.geometry ? (p.facing & 1) | (p.axis & 3) << 1 | p.target << 3 : 7u | p.target << 3;
            portals.insert(portals.end(), {floatBits(p.s0), floatBits(p.t0), floatBits(p.s1), floatBits(p.t1),
                                           floatBits(p.plane), flags});
        }
        references.insert(references.end(), c.references.begin(), c.references.end());
    }
    std::vector<u32> section{u32(portals.size() / 6)};
    section.insert(section.end(), portals.begin(), portals.end());
    section.push_back(u32(cells.size()));
    section.insert(section.end(), records.begin(), records.end());
    section.push_back(u32(references.size()));
    section.insert(section.end(), references.begin(), references.end());
    return w.words(section);
}

inline u32 writeTile(BlockWriter& w, const TomeWorld& world, u32 stored) {
    using namespace Runtime::TomeLayout;
    const WorldTile& tile = world.tiles[stored];
    WorldBox box = world.tileBox(stored);
    u32 t = w.reserve(4 * kTileWords);
    w.setBox(t, box);
    u32 leaves = tile.tree.leafCount();
    u32 cells = u32(tile.cells.size());
    w.set(t + 4 * kTileNodesWord, tile.tree.nodeCount());
    w.set(t + 4 * kTileCodesWord, BlockWriter::rel(w.words(tile.tree.encode()), t));
    u32 id = tile.id.value_or(world.tileIndexOf(stored));
    w.set(t + 4 * kTileIdWord, id | u32(u8(tile.slot)) << 24);
    w.set(t + 4 * kTileCountsWord, cells | tile.clusterCount() << 16);
    u32 flags = tile.pvsFlags | (tile.packed ? kTileFlagPacked : 0);

    // Cluster table, then the leaf map, then a zero pad word.
    std::vector<u32> table = tile.clusterFirstCell;
    std::vector<u32> entries;
    u32 cellWidth = Runtime::floorLog2(cells) + 2;
    for (u32 leaf = 0; leaf < leaves; ++leaf) {
        i32 cell = tile.cellOfLeaf(leaf);
        bool several = tile.shared.count(leaf) != 0;
        if (cell < 0)
            entries.push_back(tile.packed ? (1u << cellWidth) - 1 : Runtime::TomeLayout::kNoEntry);
        else
            entries.push_back(tile.packed ? u32(cell) << 1 | several : u32(cell) << 4 | several);
    }
    if (tile.packed)
        entries = packEntries(entries, cellWidth);
    table.insert(table.end(), entries.begin(), entries.end());
    w.set(t + 4 * kTileClusterTableWord, BlockWriter::rel(w.words(table, true), t));

    if (!tile.shared.empty()) {
        std::vector<u32> candidates, triangles;
        for (const auto& [leaf, s] : tile.shared) {
            candidates.insert(candidates.end(), {u32(triangles.size() / 9), u32(s.triangles.size()), s.otherCell});
            for (const WorldTriangle& tri : s.triangles)
                for (const Vector3* p : {&tri.p0, &tri.p1, &tri.p2})
                    for (u32 k = 0; k < 3; ++k) {
                        f32 v = (*p)[k];
                        u32 bits;
                        std::memcpy(&bits, &v, 4);
                        triangles.push_back(bits);
                    }
        }
        w.set(t + 4 * kTileCandidatesWord, BlockWriter::rel(w.words(candidates), t));
        w.set(t + 4 * kTileTrianglesWord, BlockWriter::rel(w.words(triangles), t));
    }

    if (cells) {
        std::vector<u32> records, objects;
        u32 portals = 0;
        for (const WorldCell& c : tile.cells) {
            records.insert(records.end(), {range(portals, u32(c.portals.size())),
                                           range(u32(objects.size()), u32(c.objects.size())), 0});
            portals += u32(c.portals.size());
            objects.insert(objects.end(), c.objects.begin(), c.objects.end());
        }
        w.set(t + 4 * kTileCellRecordsWord, BlockWriter::rel(w.words(records), t));
        if (portals) {
            u32 at = w.align();
            for (const WorldCell& c : tile.cells)
                for (const WorldPortal& p : c.portals)
                    putPortal(w, p, box);
            w.set(t + 4 * kTilePortalsWord, at - t);
        }
        if (!objects.empty())
            w.set(t + 4 * kTileCellObjectsWord, BlockWriter::rel(w.words(objects), t));
    }

    u32 rows = u32(std::max(tile.rowObjects.size(), tile.rowClusters.size()));
    u32 bits = ((tile.pvsFlags & 1) ? 32 * Runtime::wordsForBits(u32(world.objects.size())) : 0) +
               ((tile.pvsFlags & 2) ? world.totalClusters() : 0);
    w.set(t + 4 * kTilePvsShapeWord, rows | bits << 16);
    if (!tile.leafGroup.empty()) {
        u32 groupWidth = Runtime::floorLog2(rows) + 1;
        std::vector<u32> groups;
        for (i32 g : tile.leafGroup)
            groups.push_back(g < 0 ? (tile.packed ? (1u << groupWidth) - 1 : Runtime::TomeLayout::kNoEntry) : u32(g));
        if (tile.packed)
            groups = packEntries(groups, groupWidth);
        w.set(t + 4 * kTileGroupMapWord, BlockWriter::rel(w.words(groups, true), t));
    }
    if (rows) {
        std::vector<std::vector<u32>> rowData;
        for (u32 r = 0; r < rows; ++r)
            rowData.push_back(rowWords(world, tile, r, bits));
        std::vector<u32> pvs;
        if (tile.packed) {
            pvs = tile.encodeRows ? tile.encodeRows(rowData, Runtime::wordsForBits(bits)) : compressRows(rowData, tile);
        } else {
            for (const auto& row : rowData)
                pvs.insert(pvs.end(), row.begin(), row.end());
        }
        w.set(t + 4 * kTilePvsDataWord, BlockWriter::rel(w.words(pvs, true), t));
    }

    bool boxes = cells && world.dataVersion >= kQuantizedBoxVersion;
    for (const WorldCell& c : tile.cells)
        boxes = boxes && c.box.has_value();
    if (boxes) {
        std::vector<u32> q;
        for (const WorldCell& c : tile.cells) {
            u32 v[6];
            for (u32 k = 0; k < 3; ++k) {
                v[k] = Runtime::quantize(c.box->min[k], box.min[k], box.max[k]);
                v[3 + k] = Runtime::quantize(c.box->max[k], box.min[k], box.max[k]);
            }
            q.insert(q.end(), {v[0] << 16 | v[1], v[2] << 16 | v[3], v[4] << 16 | v[5]});
        }
        w.set(t + 4 * kTileQuantizedBoxesWord, BlockWriter::rel(w.words(q), t));
    }
    w.align();
    w.set(t + 4 * kTileFlagsWord, flags | (w.position() - t) << 8);
    return t;
}

} // namespace Detail

// Writes the world as a Tome block in native byte order.
inline TomeBytes buildTome(const TomeWorld& world) {
    using namespace Runtime::TomeLayout;
    using Detail::BlockWriter;
    BlockWriter w;
    w.reserve(64);
    w.set(0, kMagic << 16 | world.version);
    u32 d = w.reserve(4 * kDataWords);
    w.set(4 * kDataWord, d);
    w.setBox(d, world.bounds);
    u32 storedTiles = u32(world.tiles.size());
    u32 objects = u32(world.objects.size());
    w.set(d + 4 * kDataTopNodesWord, world.topTree.nodeCount());
    w.set(d + 4 * kDataTopCodesWord, w.words(world.topTree.encode()) - d);
    w.set(d + 4 * kDataStatisticWord, world.statisticWord);
    w.set(d + 4 * kDataTileIndexCountWord, world.tileIndexCount());
    w.set(d + 4 * kDataStoredTileCountWord, storedTiles);
    w.set(d + 4 * kDataObjectCountWord, objects);
    w.set(d + 4 * kDataGateCountWord, u32(world.gateIds.size()));
    w.set(d + 4 * kDataWord13, world.word13);
    w.set(d + 4 * kDataGlobalCountWord, u32(world.globalObjects.size()));
    w.set(d + 4 * kDataVersionWord, world.dataVersion);

    u32 table = w.reserve(4 * storedTiles + 4);
    w.set(4 * kTileTableWord, table);
    std::vector<u32> ids;
    for (const WorldObject& o : world.objects)
        ids.push_back(o.userId);
    if (objects)
        w.set(4 * kObjectIdsWord, w.words(ids));
    if (!world.gateIds.empty())
        w.set(4 * kGateIdsWord, w.words(world.gateIds));

    if (world.prefixArrays) {
        std::vector<u32> firstCluster, firstCell;
        for (u32 s = 0; s <= storedTiles; ++s) {
            firstCluster.push_back(world.firstClusterOf(s));
            firstCell.push_back(world.firstCellOf(s));
        }
        w.set(d + 4 * kDataFirstClusterWord, w.words(firstCluster) - d);
        w.set(d + 4 * kDataFirstCellWord, w.words(firstCell) - d);
    }
    if (!world.remap.empty())
        w.set(d + 4 * kDataRemapWord, w.words(world.remap) - d);
    if (objects && world.objectBounds) {
        u32 at = w.align();
        for (const WorldObject& o : world.objects) {
            for (const Vector3* corner : {&o.min, &o.max}) {
                for (u32 k = 0; k < 3; ++k)
                    w.putFloat((*corner)[k]);
                w.putFloat(1.0f);
            }
        }
        w.set(d + 4 * kDataObjectBoundsWord, at - d);
    }
    if (!world.globalObjects.empty())
        w.set(d + 4 * kDataGlobalListWord, w.words(world.globalObjects) - d);
    if (!world.clusters.empty()) {
        std::vector<u32> records, clusterObjects;
        u32 portals = 0;
        for (const WorldCluster& c : world.clusters) {
            records.insert(records.end(), {Detail::range(portals, u32(c.portals.size())),
                                           Detail::range(u32(clusterObjects.size()), u32(c.objects.size())), 0});
            portals += u32(c.portals.size());
            clusterObjects.insert(clusterObjects.end(), c.objects.begin(), c.objects.end());
        }
        w.set(d + 4 * kDataClusterRecordsWord, w.words(records) - d);
        if (portals) {
            u32 at = w.align();
            for (const WorldCluster& c : world.clusters)
                for (const WorldPortal& p : c.portals)
                    Detail::putPortal(w, p, world.bounds);
            w.set(d + 4 * kDataClusterPortalsWord, at - d);
        }
        if (!clusterObjects.empty())
            w.set(d + 4 * kDataClusterObjectsWord, w.words(clusterObjects) - d);
    }

    for (u32 s = 0; s < storedTiles; ++s)
        if (world.tiles[s].present)
            w.set(table + 4 * s, Detail::writeTile(w, world, s));

    if (world.optionalBytes10)
        w.set(4 * kOptionalSectionWord0, w.reserve(world.optionalBytes10));
    if (world.optionalBytes11)
        w.set(4 * kOptionalSectionWord1, w.reserve(world.optionalBytes11));
    if (world.portalGraph && world.version >= kPortalGraphVersion)
        w.set(4 * kPortalGraphWord, Detail::writePortalGraph(w, world.graphCells));
    w.align();
    w.set(4 * kSizeWord, w.position());
    return TomeBytes(w.out);
}

} // namespace Kavro::Test
