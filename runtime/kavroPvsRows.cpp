/*
 * Gives queries a tile's PVS rows as plain word arrays and folds them into their results. A packed
 * tile's row is decoded into the query's arena, a plain tile's row is a pointer into the tile's
 * own data, and the release call tells the two apart by the same packed test. A row holds its
 * object words first and its cluster words after them, each part present only under its tile flag;
 * merging relies on that layout without checking the row's length.
 */
#include "kavroPvsRows.hpp"

#include "kavroBitRange.hpp"
#include "kavroPvsRowCodes.hpp"

#include <bit>

namespace Kavro::Runtime {

u32 getPvsRowWords(const TomeTile& tile) {
    const i32 bits = signedHalfField(tile.word(TomeLayout::kTilePvsShapeWord), 16);
    return bits > 0 ? wordsForBits(static_cast<u32>(bits)) : 0;
}

bool pvsRowsFitCounts(const TomeTile& tile, u32 objectCount, u32 clusterCount) {
    const u32 flags = tile.getFlags();
    // Each part starts on a word of its own, so the parts are rounded up separately before they
    // are added.
    u64 needed = 0;
    if (flags & TomeLayout::kTileFlagObjectBits) {
        needed += wordsForBits(objectCount);
    }
    if (flags & TomeLayout::kTileFlagClusterBits) {
        needed += wordsForBits(clusterCount);
    }
    return needed <= getPvsRowWords(tile);
}

const u32* decodePvsRow(Query& query, const TomeTile& tile, u32 row) {
    const u32 rowWords = getPvsRowWords(tile);
    if (rowWords == 0 || row >= tile.getPvsRowCount()) {
        query.setError(ERROR_PVS_DATA_END);
        return nullptr;
    }
    if (!tile.isPacked()) {
        const ArrayView plain = tile.getPlainPvsView();
        // The product is taken in 64 bits so it cannot wrap: row 3 of 4 words needs 16 elements.
        if (u64(row + 1) * rowWords > plain.count) {
            query.setError(ERROR_PVS_DATA_END);
            return nullptr;
        }
        return reinterpret_cast<const u32*>(plain.element(row * rowWords));
    }
    // Has to be zeroed, since the row codes are XORed onto it.
    u32* decoded = static_cast<u32*>(query.allocate(4 * rowWords, true));
    if (decoded == nullptr) {
        query.setError(ERROR_PVS_DATA_END);
        return nullptr;
    }
    const PvsBlock block = tile.getPvsBlock(row);
    u32* mask = nullptr;
    bool ok = true;
    if (block.columnMask.isPresent()) {
        // Taken after the row's block, so releasing the mask moves the arena top back to just
        // behind the decoded row and leaves that row intact.
        mask = static_cast<u32*>(query.allocate(4 * rowWords, true));
        ok = mask != nullptr && decodePvsMask(block, rowWords, mask);
    }
    ok = ok && decodePvsBlockRow(block, row, rowWords, mask, decoded);
    if (mask != nullptr) {
        query.release(mask);
    }
    if (!ok) {
        query.release(decoded);
        query.setError(ERROR_PVS_DATA_END);
        return nullptr;
    }
    return decoded;
}

void releasePvsRow(Query& query, const TomeTile& tile, const u32* row) {
    // A plain row was never taken from the arena, so there is nothing to give back.
    if (tile.isPacked() && row != nullptr) {
        query.release(const_cast<u32*>(row));
    }
}

bool mergePvsRow(IndexList* objects, u32* objectBits, u32* clusterBits, const u32* row, u32 objectCount,
                 u32 clusterCount, u32 flags) {
    bool fits = true;
    const bool hasObjects = (flags & TomeLayout::kTileFlagObjectBits) != 0;
    if (objects != nullptr || objectBits != nullptr) {
        // The taken objects word by word, in ascending order: the row's bits, or all of them.
        const u32 words = wordsForBits(objectCount);
        for (u32 w = 0; w < words; ++w) {
            u32 taken = hasObjects ? row[w] : 0xFFFFFFFFu;
            // Clears bits past the last object: 40 objects leave 8 in the second word, mask 0xFF.
            // A multiple of 32 skips this, as the mask would come out 0 and drop a full word.
            if (w + 1 == words && (objectCount & 31) != 0) {
                taken &= (1u << (objectCount & 31)) - 1u;
            }
            if (objectBits != nullptr) {
                taken &= ~objectBits[w];
                objectBits[w] |= taken;
            }
            if (objects == nullptr) {
                continue;
            }
            while (taken != 0) {
                const u32 i = w * 32 + static_cast<u32>(std::countr_zero(taken));
                taken &= taken - 1;
                // The loop goes on after a failed append, so objectBits still receives the
                // remaining words.
                if (objects->append(i) < 0) {
                    fits = false;
                }
            }
        }
    }
    if (clusterBits != nullptr) {
        const u32 words = wordsForBits(clusterCount);
        const u32* clusters = row + (hasObjects ? wordsForBits(objectCount) : 0);
        for (u32 w = 0; w < words; ++w) {
            // Without a cluster part whole words are filled, including bits past clusterCount in
            // the last one.
            clusterBits[w] = (flags & TomeLayout::kTileFlagClusterBits) ? clusterBits[w] | clusters[w] : 0xFFFFFFFFu;
        }
    }
    return fits;
}

} // namespace Kavro::Runtime
