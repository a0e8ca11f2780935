// A lagged-sum generator with eleven words of state: the scene store and the traversal
// share g_random; the visibility data runtime makes its own instances.
#pragma once

#include "kavroFloatBits.hpp"

#include <bit>

namespace Kavro {

class Random {
public:
    static constexpr u32 kDefaultSeed = 0xFFFFFFFFu;
    static constexpr u32 kStateWords = 11;

    constexpr Random() { seed(kDefaultSeed); }

    // Fills the state from s (0 stands for 0xFFFFFFFF) by xorshift, then drops 9 draws.
    constexpr void seed(u32 s) {
        u32 v = s != 0 ? s : kDefaultSeed;
        for (u32& word : m_x) {
            v ^= v << 13;
            v ^= v >> 17;
            v ^= v << 5;
            word = v;
        }
        m_i = 0;
        m_j = kFirstSecondIndex;
        for (u32 k = 0; k < kDiscardedDraws; ++k)
            next();
    }

    constexpr u32 next() {
        u32 r = std::rotl(m_x[m_i] + m_x[m_j], kRotation);
        m_x[m_i] = r;
        m_i = m_i == 0 ? kStateWords - 1 : m_i - 1;
        m_j = m_j == 0 ? kStateWords - 1 : m_j - 1;
        return r;
    }

    // Uniform in [0, 1) with 23 bits: the float 1.mantissa minus 1.
    f32 nextFloat() { return floatFromBits((next() & kFloatMantissaBits) | kOneBits) - 1.0f; }

    // True about once in n calls: nextFloat() < 1 / n.
    bool chance(f32 n) { return nextFloat() < 1.0f / n; }

    constexpr u32 firstIndex() const { return m_i; }
    constexpr u32 secondIndex() const { return m_j; }

private:
    static constexpr u32 kFirstSecondIndex = 7;
    static constexpr u32 kDiscardedDraws = 9;
    static constexpr int kRotation = 13;
    static constexpr u32 kOneBits = 0x3F800000u;  // 1.0f

    u32 m_i = 0;
    u32 m_j = 0;
    u32 m_x[kStateWords] = {};
};

static_assert(sizeof(Random) == (2 + Random::kStateWords) * sizeof(u32));

// Seeded once, at load (constant-initialised, so it is ready before any other
// initialiser runs): a process always draws the same sequence.
extern Random g_random;

} // namespace Kavro
