// An implicit KD-tree as a Tome stores it: two bits per node in breadth-first order (0, 1,
// 2 = midpoint split on x, y, z; 3 = leaf), followed by a three-level rank directory that
// turns a node into the position of its children in constant time.
#pragma once

#include "kavroTomeWords.hpp"

namespace Kavro::Runtime {

inline constexpr i32 kLeafCode = 3;

// The node codes of one tree, read in place (unaligned-safe).
struct TreeView {
    u32 nodeCount = 0;
    const u8* codes = nullptr;

    bool hasNodes() const { return nodeCount != 0 && codes != nullptr; }
    u32 codeWord(u32 w) const { return loadWord(codes + 4u * u64(w)); }
    // The directory's word w.
    u32 directoryWord(u32 w) const;
};

// Words of the codes and of the directory of a tree of n nodes.
constexpr u32 codeWords(u32 n) { return u32((u64(n) * 2 + 31) / 32); }
constexpr u32 directoryWords(u32 n) {
    return (n >> 16) + (((n >> 8) - (n >> 16) + 1) >> 1) + (((n >> 4) - (n >> 8) + 3) >> 2);
}
constexpr u32 treeWords(u32 n) { return codeWords(n) + directoryWords(n); }
constexpr u32 leafCountOf(u32 n) { return (n + 1) / 2; }

// Number of inner nodes among nodes 0 to i.
u32 rank(const TreeView& tree, u32 i);
// 2 x rank(i): the upper child of inner node i (the lower one is one less).
inline u32 childIndex(const TreeView& tree, u32 i) { return 2 * rank(tree, i); }
// The 2-bit code of node i, -1 without codes.
i32 nodeCode(const TreeView& tree, u32 i);
// Leaf index of leaf node n: the number of leaves before it.
inline u32 leafIndexOf(const TreeView& tree, u32 n) { return n - rank(tree, n); }

// Inner nodes among the 16 codes of one code word (padding codes count as inner).
u32 innerNodesInWord(u32 word);

// Produces the rank directory of n nodes: emit(level, index, value) for each entry of
// levels 1 to 3, in order; codeWord(w) reads code word w < codeWords(n). Every block start
// up to and including node n gets its entry, also when n is a multiple of 16 and the last
// entry lies just past the last code word.
template <typename CodeWord, typename Emit>
void forEachRankEntry(u32 n, CodeWord&& codeWord, Emit&& emit) {
    u32 words = codeWords(n);
    u32 index[3] = {0, 0, 0};
    u32 base1 = 0, base2 = 0;
    u32 c = words ? innerNodesInWord(codeWord(0)) : 0;
    for (u32 w = 1; w <= (n >> 4); ++w) {
        u32 node = 16 * w;
        if ((node & 0xFFFF) == 0) {
            emit(1u, index[0]++, c);
            base1 = base2 = c;
        } else if ((node & 0xFF) == 0) {
            emit(2u, index[1]++, c - base1);
            base2 = c;
        } else {
            emit(3u, index[2]++, c - base2);
        }
        if (w < words)
            c += innerNodesInWord(codeWord(w));
    }
}

// Word position of a directory level's first word, and the word and shift of its entry.
struct RankEntryPlace {
    u32 word;
    u32 shift;
    u32 mask;
};
RankEntryPlace rankEntryPlace(u32 n, u32 level, u32 index);

// Writes the rank directory of n nodes whose code words are `codes` into out, which has
// directoryWords(n) words.
void buildRankDirectory(const u32* codes, u32 n, u32* out);

} // namespace Kavro::Runtime
