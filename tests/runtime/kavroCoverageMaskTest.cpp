/*
 * Compares a 128 by 128 bit mask with a plain array of bools, one per pixel. The first test cycles
 * through the rectangle operations on two masks, repeats each change on the matching array and
 * compares all pixels after each round. The second pins what the array cannot show: where a pixel
 * sits in its word, the byte order of a four-pixel read, the direction of the fill and the
 * whole-word effect of andRectWords.
 */
#include "kavroCoverageMask.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace Kavro::Runtime {
namespace {

struct Grid {
    bool pixels[128][128] = {};
    bool* operator[](i32 y) { return pixels[y]; }
    const bool* operator[](i32 y) const { return pixels[y]; }
};

// Both ends are inclusive, and unsorted corners give false for every pixel, which makes such a
// rectangle empty.
bool inside(const ScreenRect& r, i32 x, i32 y) { return x >= r.x0 && x <= r.x1 && y >= r.y0 && y <= r.y1; }

void expectEqual(const CoverageMask& mask, const Grid& grid, const char* what) {
    for (i32 y = 0; y < 128; ++y)
        for (i32 x = 0; x < 128; ++x)
            ASSERT_EQ(grid[y][x], mask.testBit(x, y)) << what << " at " << x << "," << y;
}

TEST(CoverageMask, RectangleOperationsMatchAPixelGrid) {
    std::mt19937 random(7);
    auto pick = [&](i32 lo, i32 hi) { return lo + static_cast<i32>(random() % static_cast<u32>(hi - lo + 1)); };
    auto a = std::make_unique<CoverageMask>();
    auto b = std::make_unique<CoverageMask>();
    auto ga = std::make_unique<Grid>();
    auto gb = std::make_unique<Grid>();
    a->clear();
    b->clear();
    for (i32 round = 0; round < 300; ++round) {
        // Corners reach 10 pixels past the grid on each side and are not sorted, so clamping and
        // empty rectangles are both exercised.
        ScreenRect r{pick(-10, 137), pick(-10, 137), pick(-10, 137), pick(-10, 137)};
        switch (round % 5) {
        case 0:
            b->setRect(r);
            for (i32 y = 0; y < 128; ++y)
                for (i32 x = 0; x < 128; ++x)
                    (*gb)[y][x] = (*gb)[y][x] || inside(r, x, y);
            break;
        case 1: {
            // orRectFrom must report only bits that were not yet set in a; copying a bit that is
            // already there does not count.
            bool added = false;
            for (i32 y = 0; y < 128; ++y)
                for (i32 x = 0; x < 128; ++x)
                    if (inside(r, x, y) && (*gb)[y][x]) {
                        added = added || !(*ga)[y][x];
                        (*ga)[y][x] = true;
                    }
            EXPECT_EQ(added, a->orRectFrom(r, *b) != 0);
            break;
        }
        case 2: {
            i32 count = 0;
            for (i32 y = 0; y < 128; ++y)
                for (i32 x = 0; x < 128; ++x)
                    count += inside(r, x, y) && (*ga)[y][x];
            EXPECT_EQ(count, a->countRect(r));
            EXPECT_EQ(count != 0, a->orRect(r) != 0);
            break;
        }
        case 3: {
            const i32 x = pick(-2, 129), y = pick(-2, 129);
            a->flipBit(x, y);
            if (x >= 0 && y >= 0 && x < 128 && y < 128)
                (*ga)[y][x] = !(*ga)[y][x];
            break;
        }
        default:
            // This runs in one round of 25. As b only gains bits in this loop, clearing rows of a
            // gives later orRectFrom rounds something new to add.
            if (round % 25 == 4) {
                a->clearRows(r);
                // The cleared range runs one row past y1 and takes the full width, whatever
                // columns r has: rows 10 to 12 clear 10 to 13.
                for (i32 y = std::max(r.y0, 0); y <= std::min(r.y1 + 1, 127); ++y)
                    for (i32 x = 0; x < 128; ++x)
                        (*ga)[y][x] = false;
            }
            break;
        }
        expectEqual(*a, *ga, "a");
        expectEqual(*b, *gb, "b");
    }
}

TEST(CoverageMask, WordsPixelsAndFillDown) {
    auto m = std::make_unique<CoverageMask>();
    m->clear();
    m->setBit(40, 2);
    // word takes the row first, then the word in the row: column 40 is bit 8 of word 1.
    EXPECT_EQ(1u << 8, m->word(2, 1));
    m->setBit(42, 2);
    // The first pixel goes to the highest byte. Reading 39 to 42 with 40 and 42 set gives the
    // bytes 00, FF, 00, FF.
    EXPECT_EQ(0x00FF00FFu, m->getPixels4(39, 2));
    EXPECT_EQ(0xFF000000u, m->getPixels4(127, 2) | m->getPixels4(42, 2));
    // The read may run past the last column; pixels 128 and 129 come back clear.
    EXPECT_EQ(0u, m->getPixels4(126, 2));

    // XOR fill upwards: bits flipped at rows 3 and 9 of a column leave rows 4 to 9 set.
    m->clear();
    m->flipBit(5, 3);
    m->flipBit(5, 9);
    m->xorFillDown();
    // Each row ends as the XOR of itself and the rows with a higher y, so the flip at 9 starts the
    // run and the flip at 3 cancels it in row 3 itself.
    for (i32 y = 0; y < 128; ++y)
        EXPECT_EQ(y >= 4 && y <= 9, m->testBit(5, y)) << y;

    // andRectWords works on whole words of the rows in range.
    auto other = std::make_unique<CoverageMask>();
    other->clear();
    m->clear();
    m->setRect({0, 0, 127, 127});
    other->setBit(33, 1);
    // Columns 40 and 41 select word 1 of row 1, and all 32 bits of it are combined. Bit 33
    // therefore survives although it is outside the rectangle, while word 0 and row 0 stay full.
    m->andRectWords({40, 1, 41, 1}, *other);
    EXPECT_EQ(1u << 1, m->word(1, 1));
    EXPECT_EQ(0xFFFFFFFFu, m->word(1, 0));
    EXPECT_EQ(0xFFFFFFFFu, m->word(0, 1));
}

} // namespace
} // namespace Kavro::Runtime
