// Reader of one run-length code of compressed PVS data: bytes go into a 512-bit ring,
// decoded bits come out 32 at a time. The source is a span of little-endian words read in
// place (and never past its end).
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::Runtime {

class PvsRowDecoder {
public:
    static constexpr u32 kRingBits = 512;
    static constexpr u32 kRingWords = kRingBits / 32;

    // words: the code's first word (any alignment), wordCount of them.
    PvsRowDecoder(const void* words, i32 wordCount, u32 runUnit);

    // Clears the ring and its positions; the source position is kept.
    void reset();
    void feedByte(u8 byte);
    // The next 32 decoded bits; 0 with the exhausted flag set when the source ran out.
    u32 next32();
    // Takes one byte of the source and feeds it; false when the source is exhausted.
    bool feedNext();

    bool exhausted() const { return m_exhausted; }

private:
    bool takeByte(u8& byte);
    void setRingBits(u32 bits, u32 count);

    u32 m_ring[kRingWords];
    u32 m_read = 0;
    u32 m_write = 0;
    u32 m_pending = 0;
    u32 m_word = 0;
    i32 m_bytesLeft = 0;
    const u8* m_source;
    i32 m_wordsLeft;
    u32 m_runUnit;
    bool m_exhausted = false;
};

} // namespace Kavro::Runtime
