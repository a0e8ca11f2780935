// Bit vector over 32-bit words, bit i in word i >> 5 at bit i & 31; owns its words unless
// it was handed them. The traversal's filter of precomputed objects.
#pragma once

#include "kavroMemory.hpp"

namespace Kavro {

class BitVector {
public:
    static constexpr u32 kWordBits = 32;

    constexpr BitVector() = default;
    // Owns (bits + 31) / 32 words, uninitialised; none for 0 bits.
    explicit BitVector(u32 bits) { resize(bits); }
    // Borrows the caller's words, which must hold (bits + 31) / 32 words.
    BitVector(u32* words, u32 bits) : m_words(words), m_wordCount(wordsFor(bits)), m_bitCount(bits), m_owns(false) {}
    ~BitVector() { freeWords(); }
    BitVector(const BitVector&) = delete;
    BitVector& operator=(const BitVector&) = delete;

    // Sets the bit count; the contents do not survive. A larger word count takes a new
    // owned block, a smaller one keeps the block, and 0 words leaves none.
    void resize(u32 bits) {
        m_bitCount = bits;
        u32 words = wordsFor(bits);
        if (words > m_wordCount) {
            freeWords();
            m_words = static_cast<u32*>(allocate(words * sizeof(u32), "kavroBitVector"));
            m_owns = true;
        }
        m_wordCount = words;
        if (words == 0) {
            freeWords();
            m_words = nullptr;
        }
    }

    bool test(u32 i) const { return (m_words[i >> 5] & (1u << (i & 31))) != 0; }
    void set(u32 i) { m_words[i >> 5] |= 1u << (i & 31); }

    u32* words() { return m_words; }
    const u32* words() const { return m_words; }
    u32 wordCount() const { return m_wordCount; }
    u32 bitCount() const { return m_bitCount; }
    bool ownsWords() const { return m_owns; }

private:
    static constexpr u32 wordsFor(u32 bits) { return bits / kWordBits + (bits % kWordBits != 0); }

    void freeWords() {
        if (m_owns)
            deallocate(m_words);
    }

    u32* m_words = nullptr;
    u32 m_wordCount = 0;
    u32 m_bitCount = 0;
    bool m_owns = true;
};

} // namespace Kavro
