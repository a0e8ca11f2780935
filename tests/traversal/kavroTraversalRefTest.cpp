/*
 * Pins the bit layout of a packed 32-bit traversal reference, first as built by make(), then after
 * in-place changes that must leave the other fields alone.
 */
#include "kavroTraversalRef.hpp"

#include <gtest/gtest.h>

using namespace Kavro;

TEST(TraversalRefTest, FieldsTable) {
    struct Case {
        u32 index;
        TraversalRef::Kind kind;
        u32 mask;
        u32 word;
    };
    // The index fills bits 0 to 19, the plane mask bits 20 to 26, and the kind starts at bit 27:
    // 0x0C100007 is 0x08000000 for kNode, 0x41 << 20 and index 7.
    const Case cases[] = {
        {0, TraversalRef::kObject, 0, 0},
        {0xFFFFF, TraversalRef::kNode, 0x7F, 0x0FFFFFFF},
        {5, TraversalRef::kGroup, 0x3F, 0x13F00005},
        // Only planes 0 to 6 are carried.
        {7, TraversalRef::kNode, 0xFFFFFF80u | 0x41, 0x0C100007},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        const TraversalRef r = TraversalRef::make(c.index, c.kind, c.mask);
        EXPECT_EQ(r.word(), c.word);
        EXPECT_EQ(r.index(), c.index);
        EXPECT_EQ(r.kind(), c.kind);
        EXPECT_EQ(r.planeMask(), c.mask & 0x7F);
        EXPECT_FALSE(r.hiddenBefore() || r.visibleBefore() || r.groupable());
    }
}

TEST(TraversalRefTest, FlagsAndMaskChangeNothingElse) {
    TraversalRef r = TraversalRef::make(123, TraversalRef::kNode, 0x5);
    r.setFlag(TraversalRef::kHiddenBefore, true);
    r.setFlag(TraversalRef::kVisibleBefore, true);
    r.setFlag(TraversalRef::kGroupable, true);
    EXPECT_EQ(r.word(), 0xE8500000u | 123);
    r.setFlag(TraversalRef::kVisibleBefore, false);
    // Bits 7 and 8 have to be dropped: shifted up by 20 they would land on bits 27 and 28 and
    // change the kind.
    r.setPlaneMask(0x1FF);
    EXPECT_TRUE(r.hiddenBefore() && r.groupable() && !r.visibleBefore());
    EXPECT_EQ(r.planeMask(), 0x7Fu);
    EXPECT_EQ(r.index(), 123u);
    EXPECT_EQ(r.kind(), TraversalRef::kNode);
}
