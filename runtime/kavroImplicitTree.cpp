// Rank directory reads and construction.
#include "kavroImplicitTree.hpp"

#include <bit>
#include <cstring>

namespace Kavro::Runtime {

namespace {

// Where the three directory levels start, in words from the directory's first word.
struct DirectoryLayout {
    u32 level2;
    u32 level3;
    explicit DirectoryLayout(u32 n)
        : level2(n >> 16), level3((n >> 16) + (((n >> 8) - (n >> 16) + 1) >> 1)) {}
};

// Codes equal to 3 among the low 2 x count bits of a code word.
u32 leafCodes(u32 word, u32 count) {
    u32 c = count >= 16 ? word : word & ((1u << (2 * count)) - 1u);
    return u32(std::popcount(c & (c >> 1) & 0x55555555u));
}

} // namespace

u32 TreeView::directoryWord(u32 w) const { return codeWord(codeWords(nodeCount) + w); }

u32 innerNodesInWord(u32 word) { return 16 - leafCodes(word, 16); }

u32 rank(const TreeView& tree, u32 i) {
    u32 j = i + 1;
    DirectoryLayout layout(tree.nodeCount);
    u32 r = 0;
    if (j >= 65536)
        r += tree.directoryWord((j >> 16) - 1);
    if (j & 0xFF00) {
        u32 index = (j >> 8) - (j >> 16) - 1;
        r += (tree.directoryWord(layout.level2 + (index >> 1)) >> (16 * (index & 1))) & 0xFFFF;
    }
    if (j & 0xF0) {
        u32 index = (j >> 4) - (j >> 8) - 1;
        r += (tree.directoryWord(layout.level3 + (index >> 2)) >> (8 * (index & 3))) & 0xFF;
    }
    u32 inWord = j & 15;
    if (inWord != 0)
        r += inWord - leafCodes(tree.codeWord(j >> 4), inWord);
    return r;
}

i32 nodeCode(const TreeView& tree, u32 i) {
    if (!tree.codes)
        return -1;
    return i32((tree.codeWord(i >> 4) >> (2 * (i & 15))) & 3);
}

void buildRankDirectory(const u32* codes, u32 n, u32* out) {
    std::memset(out, 0, 4u * directoryWords(n));
    DirectoryLayout layout(n);
    u32 level1 = 0, level2 = 0, level3 = 0;
    u32 base1 = 0, base2 = 0;
    u32 words = codeWords(n);
    u32 c = words ? innerNodesInWord(codes[0]) : 0;
    // Every block start up to and including node n gets its entry, also when n is a
    // multiple of 16 and the last entry lies just past the last code word.
    for (u32 w = 1; w <= (n >> 4); ++w) {
        u32 node = 16 * w;
        if ((node & 0xFFFF) == 0) {
            out[level1++] = c;
            base1 = base2 = c;
        } else if ((node & 0xFF) == 0) {
            out[layout.level2 + (level2 >> 1)] |= ((c - base1) & 0xFFFF) << (16 * (level2 & 1));
            ++level2;
            base2 = c;
        } else {
            out[layout.level3 + (level3 >> 2)] |= ((c - base2) & 0xFF) << (8 * (level3 & 3));
            ++level3;
        }
        if (w < words)
            c += innerNodesInWord(codes[w]);
    }
}

} // namespace Kavro::Runtime
