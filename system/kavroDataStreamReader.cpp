// Attach, detach and the refill of a stream's reading end.
#include "kavroDataStreamReader.hpp"

#include <algorithm>

namespace Kavro {

DataStreamReader::DataStreamReader() { resetBuffers(); }

DataStreamReader::~DataStreamReader() { detach(); }

void DataStreamReader::resetBuffers() {
    m_current = 0;
    for (u32 i = 0; i < 2; ++i) {
        m_base[i] = m_readPointer[i] = m_end[i] = m_buffer[i];
        m_count[i] = 0;
    }
}

void DataStreamReader::attach(DataStream* stream) {
    resetBuffers();
    if (m_stream)
        m_stream->detachReader(this);
    m_stream = stream;
    m_ring = stream->m_ring;
    m_capacity = stream->m_capacity;
    stream->attachReader(this);
    // Words an earlier reader fetched but did not consume are still in the ring.
    m_fetchIndex = m_consumeIndex;
}

void DataStreamReader::detach() {
    if (!m_stream)
        return;
    m_stream->detachReader(this);
    m_stream = nullptr;
}

bool DataStreamReader::hasData() const {
    if (m_knownAvailable != 0)
        return true;
    if (!m_stream)
        return false;
    return System::atomicRead(&m_stream->m_availableWords) != 0;
}

void DataStreamReader::waitForData(u32 words) {
    while (m_knownAvailable < i32(words)) {
        // A writer about to publish is met by a short spin rather than a sleep and a
        // wake-up. Its step from 0 releases the semaphore once: that release is taken here
        // if it has been made, else it makes one later wait return at once, and that wait
        // then reads the counter again. An idle reader still ends up blocked.
        if (System::spinUntilNonZero(&m_stream->m_availableWords))
            System::tryWaitSemaphore(m_stream->m_dataSemaphore);
        else
            System::waitSemaphore(m_stream->m_dataSemaphore);
        m_knownAvailable += i32(System::atomicExchange(&m_stream->m_availableWords, 0));
    }
}

bool DataStreamReader::waitAndRefill(u32 words) {
    waitForData(words);
    refill();
    return true;
}

void DataStreamReader::readDirect(void* dst, u32 count) {
    waitForData(count);
    u32* out = static_cast<u32*>(dst);
    const u32 first = std::min(count, m_capacity - m_fetchIndex);
    System::getData(out, m_ring + m_fetchIndex, first * sizeof(u32));
    m_fetchIndex += first;
    if (m_fetchIndex == m_capacity)
        m_fetchIndex = 0;
    if (count > first) {
        System::getData(out + first, m_ring, (count - first) * sizeof(u32));
        m_fetchIndex = count - first;
    }
    accountConsumed(count);
    returnWords();
}

void DataStreamReader::refill() {
    const u32 current = m_current;
    const u32 other = 1 - current;
    const u32 rest = u32(m_end[current] - m_readPointer[current]);
    const u32 wanted = u32(m_knownAvailable - m_count[current]);

    // Fetched words keep the 16-byte phase they have in the ring.
    const u32 ringPhase = streamPhaseWords(m_ring + m_fetchIndex);
    const u32 bufferPhase = streamPhaseWords(m_base[other] + rest);
    const u32 shift = (ringPhase + 4 - bufferPhase) & 3;
    u32* start = m_base[other] + shift;

    std::memcpy(start, m_readPointer[current], rest * sizeof(u32));
    m_readPointer[current] = m_end[current] = m_base[current];
    m_count[current] = 0;

    const u32 n = std::min(kStagingWords - rest, wanted);
    const u32 first = std::min(n, m_capacity - m_fetchIndex);
    System::getData(start + rest, m_ring + m_fetchIndex, first * sizeof(u32));
    m_fetchIndex += first;
    if (m_fetchIndex == m_capacity)
        m_fetchIndex = 0;
    if (n > first) {
        System::getData(start + rest + first, m_ring, (n - first) * sizeof(u32));
        m_fetchIndex = n - first;
    }

    m_readPointer[other] = start;
    m_count[other] = i32(rest + n);
    m_end[other] = start + rest + n;
    m_current = other;
    returnWords();
}

void DataStreamReader::returnWords() {
    if (m_unreturned == 0)
        return;
    DataStream::addWords(&m_stream->m_freeWords, m_unreturned, m_stream->m_spaceSemaphore,
                         m_stream->m_spaceReleases);
    m_unreturned = 0;
}

} // namespace Kavro

