/*
 * Checks a 128 by 128 grid of byte counters, stored in tiles, against a per-pixel model of the
 * same grid. Fixed cases pin the byte layout, the counter limits and the clamping of rectangles. A
 * long random run then applies each operation to both grids and compares their bytes after every
 * step. Both grids must therefore start from the same fill and get the same changes, or a later
 * comparison reports a difference that no operation caused. The last test checks the mask tables
 * byte by byte.
 */
#include "kavroCoverageBuffer.hpp"
#include "kavroCoverageMasks.hpp"
#include "kavroScalarCoverage.hpp"

#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <random>
#include <vector>

namespace Kavro::Runtime {
namespace {

// Both grids are large; keep them off the stack.
struct Grids {
    CoverageBuffer buffer;
    ScalarCoverage model;

    void fill(u8 value) {
        buffer.fill(value);
        model.fill(value);
    }
    // ASSERT_EQ returns from this helper only, so a caller that must stop at the first difference
    // has to ask HasFatalFailure() afterwards. Comparing raw bytes works because the model's
    // bytes() come in the buffer's tile order.
    void expectSame(const char* what) const {
        ASSERT_EQ(0, std::memcmp(model.bytes(), buffer.bytes(), CoverageBuffer::kBytes)) << what;
    }
};

std::unique_ptr<Grids> makeGrids(u8 value) {
    auto grids = std::make_unique<Grids>();
    grids->fill(value);
    return grids;
}

// Number of counters that differ from value, and whether exactly the pixels of rect do.
i32 countOtherThan(const CoverageBuffer& buffer, u8 value) {
    i32 count = 0;
    for (i32 i = 0; i < CoverageBuffer::kBytes; ++i)
        count += buffer.bytes()[i] != value;
    return count;
}

TEST(CoverageBuffer, PixelLayoutIsTilesOfFourByFour) {
    // Tiles run row by row, 32 to a row and 16 bytes each. Pixel (5, 9) is in tile 2 * 32 + 1 =
    // 65, at row 1 and column 1 of it, so its byte is 65 * 16 + 1 * 4 + 1 = 1045.
    EXPECT_EQ(1045, CoverageBuffer::byteIndex(5, 9));
    EXPECT_EQ(16383, CoverageBuffer::byteIndex(127, 127));
    EXPECT_EQ(0, reinterpret_cast<uintptr_t>(CoverageMasks::kColumnsFrom.entries) % 16);

    struct Case {
        ScreenRect rect;
        i32 pixels;
        i32 tiles; // distinct 16-byte tiles touched
    };
    // {3, 0, 4, 0} is two pixels on either side of a tile edge. {1, 2, 6, 9} touches tile columns
    // 0 and 1 and tile rows 0 to 2, which gives 48 pixels in 6 tiles.
    const Case cases[] = {
        {{5, 9, 5, 9}, 1, 1},
        {{3, 0, 4, 0}, 2, 2},
        {{4, 4, 7, 7}, 16, 1},
        {{0, 0, 127, 127}, 16384, 1024},
        {{125, 126, 127, 127}, 6, 1},
        {{1, 2, 6, 9}, 6 * 8, 2 * 3},
    };
    for (const Case& c : cases) {
        // A fill of 1 opens every counter, so the increment must raise the covered ones to 2 and
        // leave 1 everywhere else.
        auto grids = makeGrids(1);
        EXPECT_TRUE(grids->buffer.incrementOpenRect(c.rect));
        EXPECT_EQ(c.pixels, countOtherThan(grids->buffer, 1));
        i32 tiles = 0;
        for (i32 t = 0; t < 1024; ++t) {
            bool touched = false;
            for (i32 b = 0; b < 16; ++b)
                touched = touched || grids->buffer.bytes()[t * 16 + b] != 1;
            tiles += touched;
        }
        EXPECT_EQ(c.tiles, tiles);
        for (i32 y = 0; y < 128; ++y)
            for (i32 x = 0; x < 128; ++x) {
                // Both ends belong to the rectangle: 5 to 5 is one column.
                const bool inside = x >= c.rect.x0 && x <= c.rect.x1 && y >= c.rect.y0 && y <= c.rect.y1;
                ASSERT_EQ(inside ? 2 : 1, grids->buffer.counter(x, y)) << x << "," << y;
            }
    }
}

// The steps build on each other: 1 rises to 2, falls to 1 and 0, and then stays at 0, because a
// decrement does not wrap to 255 and incrementOpenRect does not reopen a closed counter.
TEST(CoverageBuffer, CounterRules) {
    const ScreenRect all{0, 0, 127, 127};
    auto grids = makeGrids(1);
    CoverageBuffer& b = grids->buffer;
    EXPECT_TRUE(b.anyInRect({17, 3, 17, 3}));
    EXPECT_TRUE(b.incrementOpenRect(all));
    EXPECT_EQ(0, countOtherThan(b, 2));
    b.decrementRect(all);
    b.decrementRect(all);
    EXPECT_EQ(0, countOtherThan(b, 0));
    b.decrementRect(all);
    EXPECT_EQ(0, countOtherThan(b, 0));
    EXPECT_FALSE(b.incrementOpenRect(all));
    EXPECT_EQ(0, countOtherThan(b, 0));
    EXPECT_FALSE(b.anyInRect(all));
    EXPECT_FALSE(b.testPixel(3, 3));

    // An empty rectangle changes nothing and tests false.
    b.fill(1);
    EXPECT_FALSE(b.anyInRect({9, 0, 8, 5}));
    EXPECT_FALSE(b.incrementOpenRect({0, 9, 5, 8}));
    b.decrementRect({9, 0, 8, 5});
    EXPECT_EQ(0, countOtherThan(b, 1));

    // 127 saturates at 128 and stays open: neither raised nor lowered again.
    b.fill(127);
    EXPECT_TRUE(b.incrementOpenRect({3, 3, 3, 3}));
    EXPECT_EQ(128, b.counter(3, 3));
    EXPECT_FALSE(b.incrementOpenRect({3, 3, 3, 3}));
    EXPECT_TRUE(b.anyInRect({3, 3, 3, 3}));
    EXPECT_TRUE(b.testPixel(3, 3));
    b.decrementRect({3, 3, 3, 3});
    EXPECT_EQ(128, b.counter(3, 3));

    // The unconditional increment saturates at 255; the positive one skips closed counters.
    b.fill(254);
    b.incrementRect(all);
    b.incrementRect(all);
    EXPECT_EQ(0, countOtherThan(b, 255));
    b.fill(0);
    b.incrementPositiveRect(all);
    EXPECT_EQ(0, countOtherThan(b, 0));
    // The unconditional increment does open a closed counter: 0 becomes 1.
    b.incrementRect({0, 0, 0, 0});
    EXPECT_EQ(1, b.counter(0, 0));

    // One closed pixel inside an open tile is seen only by rectangles that hold an open one.
    b.fill(0);
    b.incrementRect({127, 127, 127, 127});
    EXPECT_TRUE(b.anyInRect(all));
    EXPECT_TRUE(b.anyInRect({127, 127, 127, 127}));
    // Both rectangles lie in the last tile, which spans 124 to 127 each way, but leave out column
    // 127 or row 127. An answer taken from the whole tile would be true here.
    EXPECT_FALSE(b.anyInRect({124, 124, 126, 127}));
    EXPECT_FALSE(b.anyInRect({124, 124, 127, 126}));
}

TEST(CoverageBuffer, RectanglesOffTheGridAreClamped) {
    struct Case {
        ScreenRect rect;
        ScreenRect clamped; // empty when nothing is left
    };
    const Case cases[] = {
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 127, 127}},
        {{-5, 120, 3, 300}, {0, 120, 3, 127}},
        {{128, 0, 200, 5}, {0, 0, -1, -1}},
        {{INT_MIN, 0, -1, 127}, {0, 0, -1, -1}},
        {{0, INT_MAX, 127, INT_MAX}, {0, 0, -1, -1}},
    };
    // The buffer gets the raw rectangle and the model the clamped one, so equal bytes show that
    // the buffer clamps by itself. {-5, 120, 3, 300} keeps columns 0 to 3 and rows 120 to 127.
    // With every counter at 1 or above, both return values depend only on whether a pixel is left.
    for (const Case& c : cases) {
        auto grids = makeGrids(1);
        EXPECT_EQ(!c.clamped.isEmpty(), grids->buffer.incrementOpenRect(c.rect));
        EXPECT_EQ(!c.clamped.isEmpty(), grids->buffer.anyInRect(c.rect));
        grids->model.incrementOpenRect(c.clamped);
        grids->expectSame("clamped increment");
        grids->buffer.decrementRect(c.rect);
        grids->model.decrementRect(c.clamped);
        grids->expectSame("clamped decrement");
    }
}

// Random operations on rectangles biased to tile edges and to interesting counter values,
// checked byte for byte against the per-pixel model.
TEST(CoverageBuffer, MatchesScalarModelOverRandomOperations) {
    // The fixed seed repeats the run, so the operation number in a failure message leads back to
    // the same step.
    std::mt19937 random(2026);
    auto pick = [&](u32 n) { return static_cast<i32>(random() % n); };
    auto coordinate = [&]() -> i32 {
        switch (pick(8)) {
        case 0:
            return pick(32) * 4; // first column of a tile
        case 1:
            return pick(32) * 4 + 3; // last column of a tile
        case 2:
            return pick(2) ? 0 : 127;
        case 3:
            return pick(2) ? -3 - pick(100) : 128 + pick(100); // off the grid
        default:
            return pick(128);
        }
    };
    // The values sit where the counter rules change: at 0, around 128 and at 255.
    const u8 values[] = {0, 1, 2, 126, 127, 128, 129, 254, 255};
    auto grids = makeGrids(1);
    for (i32 op = 0; op < 100000; ++op) {
        ScreenRect r{coordinate(), coordinate(), coordinate(), coordinate()};
        // The remaining quarter keeps its corners unsorted, so some rectangles are empty and must
        // change nothing.
        if (pick(4) != 0) { // mostly non-empty
            if (r.x1 < r.x0)
                std::swap(r.x0, r.x1);
            if (r.y1 < r.y0)
                std::swap(r.y0, r.y1);
        }
        // Adding up to 5 gives at most six columns; from column 3 they reach column 8 and touch
        // three tiles.
        if (pick(3) == 0) { // small rectangles near tile edges
            r.x1 = r.x0 + pick(6);
            r.y1 = r.y0 + pick(6);
        }
        switch (pick(16)) {
        case 0:
            // A refill comes about once in 800 operations, which leaves time for mixed counters to
            // build up in between.
            if (pick(50) == 0)
                grids->fill(values[pick(sizeof(values))]);
            break;
        case 1: { // plant interesting values in a rectangle
            const i32 x = pick(128), y = pick(128);
            const u8 v = values[pick(sizeof(values))];
            for (i32 dy = 0; dy < 5 && y + dy < 128; ++dy)
                for (i32 dx = 0; dx < 5 && x + dx < 128; ++dx) {
                    grids->model.pixel(x + dx, y + dy) = v;
                    // The model is addressed by pixel and the buffer through byteIndex, so the
                    // comparison after the switch also checks that the two layouts agree.
                    const_cast<u8*>(grids->buffer.bytes())[CoverageBuffer::byteIndex(x + dx, y + dy)] = v;
                }
            break;
        }
        case 2:
        case 3:
        case 4:
            ASSERT_EQ(grids->model.anyInRect(r), grids->buffer.anyInRect(r)) << op;
            break;
        case 5:
        case 6:
        case 7:
        case 8:
            // The return values are compared here, the changed counters by expectSame below.
            ASSERT_EQ(grids->model.incrementOpenRect(r), grids->buffer.incrementOpenRect(r)) << op;
            break;
        case 9:
        case 10:
        case 11:
        case 12:
            grids->model.decrementRect(r);
            grids->buffer.decrementRect(r);
            break;
        case 13:
            grids->model.incrementRect(r);
            grids->buffer.incrementRect(r);
            break;
        case 14:
            grids->model.incrementPositiveRect(r);
            grids->buffer.incrementPositiveRect(r);
            break;
        default: {
            const i32 x = coordinate(), y = coordinate();
            // The coordinates may be off the grid. The bounds are tested first so that the model
            // is not read there, and testPixel must answer false.
            const bool expected = x >= 0 && y >= 0 && x < 128 && y < 128 && grids->model.pixel(x, y) != 0;
            ASSERT_EQ(expected, grids->buffer.testPixel(x, y)) << op;
            break;
        }
        }
        grids->expectSame("after an operation");
        if (HasFatalFailure())
            FAIL() << "operation " << op;
    }
}

// Byte b of an entry stands for row b / 4 and column b % 4. For k = 1, kColumnsFrom clears bytes
// 0, 4, 8 and 12 and kColumnsBelow sets just those. At k = 0 the From tables are full and the
// Below tables empty.
TEST(CoverageMasks, TablesKeepTheirColumnsAndRows) {
    for (i32 k = 0; k < 4; ++k)
        for (i32 row = 0; row < 4; ++row)
            for (i32 column = 0; column < 4; ++column) {
                const i32 b = row * 4 + column;
                EXPECT_EQ(column >= k ? 0xFF : 0, CoverageMasks::kColumnsFrom.entries[k].bytes[b]);
                EXPECT_EQ(column < k ? 0xFF : 0, CoverageMasks::kColumnsBelow.entries[k].bytes[b]);
                EXPECT_EQ(row >= k ? 0xFF : 0, CoverageMasks::kRowsFrom.entries[k].bytes[b]);
                EXPECT_EQ(row < k ? 0xFF : 0, CoverageMasks::kRowsBelow.entries[k].bytes[b]);
            }
    EXPECT_EQ(0x7FFFFFFFu, CoverageMasks::kAbsMask.lanes[3]);
    EXPECT_EQ(0x80000000u, CoverageMasks::kSignMask.lanes[0]);
    EXPECT_EQ(-1.0f, CoverageMasks::kMinusOne.lanes[2]);
}

} // namespace
} // namespace Kavro::Runtime
