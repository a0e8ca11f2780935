/*
 * Produces pseudo-random words by adding two state words, rotating the sum and storing it back
 * over the first.
 */
#include "kavroRandom.hpp"

#include "kavroFloatBits.hpp"

#include <bit>

namespace Kavro {

namespace {

constexpr u32 kFirstLead = 7;
constexpr u32 kDiscardedDraws = 9;
constexpr int kRotation = 13;
constexpr u32 kOneBits = 0x3F800000u;  // 1.0f

} // namespace

Random g_random;

void Random::seed(u32 s) {
    // Xorshift maps 0 to 0, and an all-zero state would make next() return 0 forever.
    u32 v = s != 0 ? s : kDefaultSeed;
    for (u32& word : m_x) {
        v ^= v << 13;
        v ^= v >> 17;
        v ^= v << 5;
        word = v;
    }
    m_i = 0;
    m_j = kFirstLead;
    for (u32 k = 0; k < kDiscardedDraws; ++k)
        next();
}

u32 Random::next() {
    u32 r = std::rotl(m_x[m_i] + m_x[m_j], kRotation);
    m_x[m_i] = r;
    // Both indices step down together and wrap from 0 to 10, which keeps their spacing constant.
    m_i = m_i == 0 ? kStateWords - 1 : m_i - 1;
    m_j = m_j == 0 ? kStateWords - 1 : m_j - 1;
    return r;
}

f32 Random::nextFloat() { return floatFromBits((next() & kFloatMantissaBits) | kOneBits) - 1.0f; }

} // namespace Kavro
