// Attach, detach and the flush of a stream's writing end.
#include "kavroDataStreamWriter.hpp"

#include <algorithm>

namespace Kavro {

DataStreamWriter::DataStreamWriter()
    : m_block(m_staging), m_cursor(m_staging), m_limit(m_staging + kStagingWords) {}

DataStreamWriter::~DataStreamWriter() { detach(); }

void DataStreamWriter::attach(DataStream* stream) {
    detach();
    m_stream = stream;
    stream->attachWriter(this);
    // Words staged while detached keep their values; they move to the new ring phase.
    u32* start = m_staging + streamPhaseWords(stream->m_ring + m_ringIndex);
    const size_t staged = size_t(m_cursor - m_block);
    if (staged > 0)
        std::memmove(start, m_block, staged * sizeof(u32));
    m_block = start;
    m_cursor = start + staged;
    m_limit = start + kStagingWords;
}

void DataStreamWriter::detach() {
    if (!m_stream)
        return;
    flush();
    m_stream->detachWriter(this);
    m_stream = nullptr;
}

void DataStreamWriter::waitForRoom(u32 words) {
    DataStream& stream = *m_stream;
    if (m_knownFree < i32(words))
        publish();
    while (m_knownFree < i32(words)) {
        // As the reader waits for data: a short spin first, then the semaphore.
        if (System::spinUntilNonZero(&stream.m_freeWords))
            System::tryWaitSemaphore(stream.m_spaceSemaphore);
        else
            System::waitSemaphore(stream.m_spaceSemaphore);
        m_knownFree += i32(System::atomicExchange(&stream.m_freeWords, 0));
    }
}

void DataStreamWriter::putInRing(const u32* words, u32 count) {
    DataStream& stream = *m_stream;
    const u32 first = std::min(count, stream.m_capacity - m_ringIndex);
    System::putData(stream.m_ring + m_ringIndex, words, first * sizeof(u32));
    m_ringIndex += first;
    if (m_ringIndex == stream.m_capacity)
        m_ringIndex = 0;
    if (count > first) {
        System::putData(stream.m_ring, words + first, (count - first) * sizeof(u32));
        m_ringIndex = count - first;
    }
    m_unpublished += count;
    m_knownFree -= i32(count);
}

void DataStreamWriter::startBlock() {
    m_block = m_staging + streamPhaseWords(m_stream->m_ring + m_ringIndex);
    m_cursor = m_block;
    m_limit = m_block + kStagingWords;
}

void DataStreamWriter::copyToRing() {
    const u32 staged = u32(m_cursor - m_block);
    if (staged == 0)
        return;
    waitForRoom(staged);
    putInRing(m_block, staged);
    // The next block starts at the same 16-byte phase as its place in the ring.
    startBlock();
}

bool DataStreamWriter::hasRoom(u32 words) {
    if (m_knownFree < i32(words) && System::atomicRead(&m_stream->m_freeWords) != 0) {
        // As after a spin that found words: the release of the counter's step from 0 is
        // taken back if it has been made.
        m_knownFree += i32(System::atomicExchange(&m_stream->m_freeWords, 0));
        System::tryWaitSemaphore(m_stream->m_spaceSemaphore);
    }
    return m_knownFree >= i32(words);
}

bool DataStreamWriter::writeDirect(const void* words, u32 count) {
    if (!hasRoom(u32(m_cursor - m_block) + count))
        return false;
    copyToRing();
    putInRing(static_cast<const u32*>(words), count);
    startBlock();
    if (m_unpublished >= kStagingWords)
        publish();
    return true;
}

void DataStreamWriter::publish() {
    if (m_unpublished == 0)
        return;
    DataStream::addWords(&m_stream->m_availableWords, m_unpublished, m_stream->m_dataSemaphore,
                         m_stream->m_dataReleases);
    m_unpublished = 0;
}

} // namespace Kavro
