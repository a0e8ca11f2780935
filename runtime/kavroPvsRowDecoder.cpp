#include "kavroPvsRowDecoder.hpp"

#include <cstring>

namespace Kavro::Runtime {

PvsRowDecoder::PvsRowDecoder(const void* words, i32 wordCount, u32 runUnit)
    : m_source(static_cast<const u8*>(words)), m_wordsLeft(words != nullptr && wordCount > 0 ? wordCount : 0),
      m_runUnit(runUnit) {
    std::memset(m_ring, 0, sizeof(m_ring));
}

void PvsRowDecoder::reset() {
    std::memset(m_ring, 0, sizeof(m_ring));
    m_read = 0;
    m_write = 0;
    m_pending = 0;
}

void PvsRowDecoder::setRingBits(u32 bits, u32 count) {
    // count <= 32 bits from the write position on, which may run into the next ring word.
    const u32 shift = m_write & 31;
    const u32 word = m_write >> 5;
    m_ring[word] |= bits << shift;
    if (shift != 0 && shift + count > 32) {
        m_ring[(word + 1) % kRingWords] |= bits >> (32 - shift);
    }
    m_write = (m_write + count) % kRingBits;
}

void PvsRowDecoder::feedByte(u8 byte) {
    if (byte < 0x80) {
        setRingBits(byte, 7);
        m_pending += 7;
        return;
    }
    const u32 n = (byte & 63u) * m_runUnit;
    if ((byte & 0x40u) != 0) {
        // Valid data keeps runs of ones short enough for the ring; longer ones (corrupt
        // data) only wrap onto bits already written, so a whole turn of the ring suffices.
        u32 left = n < kRingBits ? n : kRingBits;
        while (left >= 32) {
            setRingBits(0xFFFFFFFFu, 32);
            left -= 32;
        }
        if (left != 0) {
            setRingBits((1u << left) - 1u, left);
        }
        m_write = (m_write + (n - (n < kRingBits ? n : kRingBits))) % kRingBits;
    } else {
        m_write = (m_write + n) % kRingBits;
    }
    m_pending += n;
}

bool PvsRowDecoder::takeByte(u8& byte) {
    if (m_bytesLeft == 0) {
        if (m_wordsLeft == 0) {
            m_exhausted = true;
            return false;
        }
        std::memcpy(&m_word, m_source, sizeof(m_word));
        m_source += sizeof(m_word);
        --m_wordsLeft;
        m_bytesLeft = 4;
    }
    byte = static_cast<u8>(m_word & 0xFFu);
    m_word >>= 8;
    --m_bytesLeft;
    return true;
}

bool PvsRowDecoder::feedNext() {
    u8 byte;
    if (!takeByte(byte)) {
        return false;
    }
    feedByte(byte);
    return true;
}

u32 PvsRowDecoder::next32() {
    while (m_pending < 32) {
        if (!feedNext()) {
            return 0;
        }
    }
    // The read position moves in steps of 32, so the next 32 bits are one ring word.
    const u32 index = m_read >> 5;
    const u32 bits = m_ring[index];
    m_ring[index] = 0;
    m_pending -= 32;
    m_read = (m_read + 32) % kRingBits;
    return bits;
}

} // namespace Kavro::Runtime
