// Rank directory reads and construction.
#include "kavroImplicitTree.hpp"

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
    // Population count of the pairs that read 3, inline (the target has no popcnt).
    u32 v = c & (c >> 1) & 0x55555555u;
    v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
    v = (v + (v >> 4)) & 0x0F0F0F0Fu;
    return (v * 0x01010101u) >> 24;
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

RankEntryPlace rankEntryPlace(u32 n, u32 level, u32 index) {
    DirectoryLayout layout(n);
    if (level == 1)
        return {index, 0, 0xFFFFFFFFu};
    if (level == 2)
        return {layout.level2 + (index >> 1), 16 * (index & 1), 0xFFFFu};
    return {layout.level3 + (index >> 2), 8 * (index & 3), 0xFFu};
}

void buildRankDirectory(const u32* codes, u32 n, u32* out) {
    std::memset(out, 0, 4u * directoryWords(n));
    forEachRankEntry(n, [&](u32 w) { return codes[w]; }, [&](u32 level, u32 index, u32 value) {
        RankEntryPlace place = rankEntryPlace(n, level, index);
        out[place.word] |= (value & place.mask) << place.shift;
    });
}

} // namespace Kavro::Runtime
