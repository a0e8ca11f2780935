#include "kavroFreshProcess.hpp"
#include "kavroRandom.hpp"

#include <gtest/gtest.h>

using namespace Kavro;

namespace {

// First draws after seeding, worked out by hand from the xorshift fill and the
// lagged sum.
constexpr u32 kDefaultDraws[] = {0x63006407u, 0x0C73955Bu, 0xBC4CADB3u, 0x4C90CA42u, 0x9E4AAAABu};
constexpr u32 kSeed12345Draws[] = {0xCB0C8986u, 0x7013CBC6u, 0x53C8E0D3u};

// The generator is constant-initialised: its first draw is known at compile time.
static_assert([] {
    Random r;
    return r.next();
}() == kDefaultDraws[0]);

} // namespace

TEST(Random, FirstDrawsOfTheGlobalGeneratorAreFixed) {
    // In a process of its own, where nothing has drawn from g_random yet.
    KavroTest::expectInFreshProcess([] {
        for (u32 expected : kDefaultDraws)
            EXPECT_EQ(g_random.next(), expected);
    });
}

TEST(Random, SeedsGiveKnownSequences) {
    Random byDefault;
    for (u32 expected : kDefaultDraws)
        EXPECT_EQ(byDefault.next(), expected);
    Random r;
    r.seed(12345);
    for (u32 expected : kSeed12345Draws)
        EXPECT_EQ(r.next(), expected);
}

TEST(Random, SeedZeroStandsForAllOnes) {
    Random zero, ones;
    zero.seed(0);
    ones.seed(0xFFFFFFFFu);
    for (u32 i = 0; i < 100; ++i)
        ASSERT_EQ(zero.next(), ones.next()) << i;
}

TEST(Random, SeedingLeavesTheIndicesAfterNineDraws) {
    Random r;
    r.seed(99);
    EXPECT_EQ(r.firstIndex(), 2u);
    EXPECT_EQ(r.secondIndex(), 9u);
    r.next();
    r.next();
    r.next();
    EXPECT_EQ(r.firstIndex(), 10u);  // wraps from 0 to 10
    EXPECT_EQ(r.secondIndex(), 6u);
}

TEST(Random, FloatsAreTheLowBitsInUnitRange) {
    Random bits, floats;
    for (u32 i = 0; i < 1000000; ++i) {
        f32 f = floats.nextFloat();
        u32 r = bits.next();
        ASSERT_EQ(f, f32(r & 0x7FFFFF) / f32(1 << 23)) << i;
        ASSERT_GE(f, 0.0f);
        ASSERT_LT(f, 1.0f);
    }
}

TEST(Random, ChanceIsAboutOneInN) {
    Random r;
    u32 hits = 0;
    constexpr u32 kDraws = 160000;
    for (u32 i = 0; i < kDraws; ++i)
        hits += r.chance(16.0f) ? 1 : 0;
    EXPECT_NEAR(f32(hits), kDraws / 16.0f, 600.0f);
    for (u32 i = 0; i < 1000; ++i)
        ASSERT_TRUE(r.chance(1.0f));
}
