/*
 * Rectangle operations on the counters all go through walkRect, which clamps the rectangle, turns
 * its edges into byte masks and hands each touched 4 x 4 tile to a lambda with the mask of its
 * pixels inside. The lambdas load the tile, change or test only the masked bytes and store it
 * whole, so pixels outside the rectangle keep their values. A lambda that returns true ends the
 * walk early, which only the read-only query does. Single-pixel reads bypass the walk and use
 * byteIndex.
 */
#include "kavroCoverageBuffer.hpp"

#include "kavroCoverageMasks.hpp"

#include <cstring>
#include <emmintrin.h>

namespace Kavro::Runtime {

namespace {

__m128i loadMask(const CoverageTile& tile) {
    return _mm_load_si128(reinterpret_cast<const __m128i*>(tile.bytes));
}

// Visits the tiles of rect, clamped to the grid, with the mask of the bytes inside it.
// visit (tile address, mask) returns true to stop the walk; the walk returns whether it
// was stopped (never for an empty rect).
template <typename Byte, typename Visit>
inline bool walkRect(Byte* counters, const ScreenRect& rect, Visit&& visit) {
    ScreenRect r;
    if (!CoverageBuffer::clampToGrid(rect, r)) {
        return false;
    }
    const i32 tx0 = r.x0 >> 2;
    const i32 tx1 = r.x1 >> 2;
    const i32 ty0 = r.y0 >> 2;
    const i32 ty1 = r.y1 >> 2;
    const __m128i all = loadMask(CoverageMasks::kAllOnes);
    const __m128i firstColumns = loadMask(CoverageMasks::kColumnsFrom.entries[r.x0 & 3]);
    // Zero means the last column ends its tile, and kColumnsBelow entry 0 would keep nothing,
    // hence the full mask in that case. With x1 = 5 the result is 2, keeping columns 4 and 5; with
    // x1 = 7 it is 0 and the whole tile counts. Rows work alike.
    const i32 endColumns = (r.x1 + 1) & 3;
    const __m128i lastColumns = endColumns != 0 ? loadMask(CoverageMasks::kColumnsBelow.entries[endColumns]) : all;
    const __m128i firstRows = loadMask(CoverageMasks::kRowsFrom.entries[r.y0 & 3]);
    const i32 endRows = (r.y1 + 1) & 3;
    const __m128i lastRows = endRows != 0 ? loadMask(CoverageMasks::kRowsBelow.entries[endRows]) : all;

    for (i32 ty = ty0; ty <= ty1; ++ty) {
        __m128i rows = all;
        if (ty == ty0) {
            rows = _mm_and_si128(rows, firstRows);
        }
        if (ty == ty1) {
            rows = _mm_and_si128(rows, lastRows);
        }
        // A row of tiles is 32 tiles of 16 bytes, 512 in all, matching byteIndex.
        Byte* row = counters + ty * 512;
        __m128i first = _mm_and_si128(rows, firstColumns);
        // A rectangle one tile wide needs both column limits on the same tile, since the last-tile
        // step below is skipped for it.
        if (tx0 == tx1) {
            first = _mm_and_si128(first, lastColumns);
        }
        if (visit(row + tx0 * 16, first)) {
            return true;
        }
        for (i32 tx = tx0 + 1; tx < tx1; ++tx) {
            if (visit(row + tx * 16, rows)) {
                return true;
            }
        }
        if (tx1 > tx0 && visit(row + tx1 * 16, _mm_and_si128(rows, lastColumns))) {
            return true;
        }
    }
    return false;
}

__m128i loadTile(const u8* tile) { return _mm_load_si128(reinterpret_cast<const __m128i*>(tile)); }
void storeTile(u8* tile, __m128i value) { _mm_store_si128(reinterpret_cast<__m128i*>(tile), value); }

// Bytes of 1 to 127 (positive as signed bytes) under mask.
__m128i openUnder(__m128i tile, __m128i mask) {
    // The compare is signed, so bytes of 128 and above count as negative and drop out together
    // with 0.
    return _mm_and_si128(mask, _mm_cmpgt_epi8(tile, _mm_setzero_si128()));
}

} // namespace

bool CoverageBuffer::clampToGrid(const ScreenRect& rect, ScreenRect& clamped) {
    // The result is written even when false is returned; a rectangle wholly off the grid comes out
    // inverted, such as x 130 to 140 becoming 130 to 127.
    clamped.x0 = rect.x0 < 0 ? 0 : rect.x0;
    clamped.y0 = rect.y0 < 0 ? 0 : rect.y0;
    clamped.x1 = rect.x1 > kSize - 1 ? kSize - 1 : rect.x1;
    clamped.y1 = rect.y1 > kSize - 1 ? kSize - 1 : rect.y1;
    return !clamped.isEmpty();
}

void CoverageBuffer::fill(u8 value) { std::memset(m_counters, value, sizeof(m_counters)); }

bool CoverageBuffer::anyInRect(const ScreenRect& rect) const {
    return walkRect(m_counters, rect, [](const u8* tile, __m128i mask) {
        const __m128i inside = _mm_and_si128(loadTile(tile), mask);
        // The compare marks zero bytes, including those masked out, so 0xFFFF means no counter
        // inside is set.
        return _mm_movemask_epi8(_mm_cmpeq_epi8(inside, _mm_setzero_si128())) != 0xFFFF;
    });
}

bool CoverageBuffer::incrementOpenRect(const ScreenRect& rect) {
    const __m128i one = loadMask(CoverageMasks::kIncrement);
    __m128i raised = _mm_setzero_si128();
    walkRect(m_counters, rect, [&](u8* tile, __m128i mask) {
        const __m128i value = loadTile(tile);
        const __m128i open = openUnder(value, mask);
        // A counter at 127 moves to 128 and from then on openUnder skips it, so neither this
        // method nor decrementRect changes it again.
        storeTile(tile, _mm_adds_epu8(value, _mm_and_si128(open, one)));
        raised = _mm_or_si128(raised, open);
        return false;
    });
    return _mm_movemask_epi8(_mm_cmpeq_epi8(raised, _mm_setzero_si128())) != 0xFFFF;
}

void CoverageBuffer::decrementRect(const ScreenRect& rect) {
    const __m128i one = loadMask(CoverageMasks::kIncrement);
    walkRect(m_counters, rect, [&](u8* tile, __m128i mask) {
        const __m128i value = loadTile(tile);
        // A counter at 1 drops to 0 and closes, after which incrementOpenRect can no longer raise
        // it.
        storeTile(tile, _mm_subs_epu8(value, _mm_and_si128(openUnder(value, mask), one)));
        return false;
    });
}

void CoverageBuffer::incrementRect(const ScreenRect& rect) {
    const __m128i one = loadMask(CoverageMasks::kIncrement);
    walkRect(m_counters, rect, [&](u8* tile, __m128i mask) {
        // No open test here, so closed counters become 1 and saturated ones keep climbing until
        // 255.
        storeTile(tile, _mm_adds_epu8(loadTile(tile), _mm_and_si128(mask, one)));
        return false;
    });
}

void CoverageBuffer::incrementPositiveRect(const ScreenRect& rect) {
    const __m128i one = loadMask(CoverageMasks::kIncrement);
    walkRect(m_counters, rect, [&](u8* tile, __m128i mask) {
        const __m128i value = loadTile(tile);
        storeTile(tile, _mm_adds_epu8(value, _mm_and_si128(openUnder(value, mask), one)));
        return false;
    });
}

bool CoverageBuffer::testPixel(i32 x, i32 y) const {
    // The range test must precede byteIndex, which would give an index outside the array or
    // another pixel's byte.
    if (x < 0 || y < 0 || x >= kSize || y >= kSize) {
        return false;
    }
    return m_counters[byteIndex(x, y)] != 0;
}

} // namespace Kavro::Runtime
