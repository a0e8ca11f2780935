// A lagged-sum generator with eleven words of state: the scene store and the traversal
// share g_random; the visibility data runtime makes its own instances.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

class Random {
public:
    Random() { seed(kDefaultSeed); }

    // Fills the state from s (0 stands for 0xFFFFFFFF) by xorshift, then drops 9 draws.
    void seed(u32 s);
    u32 next();
    // Uniform in [0, 1) with 23 bits.
    f32 nextFloat();
    // True about once in n calls: nextFloat() < 1 / n.
    bool chance(f32 n) { return nextFloat() < 1.0f / n; }

    u32 firstIndex() const { return m_i; }
    u32 secondIndex() const { return m_j; }

    static constexpr u32 kDefaultSeed = 0xFFFFFFFFu;
    static constexpr u32 kStateWords = 11;

private:
    u32 m_i = 0;
    u32 m_j = 0;
    u32 m_x[kStateWords] = {};
};

// Seeded once at load, so a process always draws the same sequence.
extern Random g_random;

} // namespace Kavro
