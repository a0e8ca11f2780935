// Attach, detach and the flush of a stream's writing end.
#include "kavroDataStreamWriter.hpp"

#include <algorithm>

namespace Kavro {

DataStreamWriter::DataStreamWriter() : m_cursor(m_staging), m_room(i32(kStagingWords)), m_staged(0) {}

DataStreamWriter::~DataStreamWriter() { detach(); }

void DataStreamWriter::attach(DataStream* stream) {
    detach();
    m_stream = stream;
    stream->attachWriter(this);
    // Words staged while detached keep their values; they move to the new ring phase.
    u32* start = m_staging + streamPhaseWords(stream->m_ring + m_ringIndex);
    if (m_staged > 0)
        std::memmove(start, m_cursor - m_staged, size_t(m_staged) * sizeof(u32));
    m_cursor = start + m_staged;
}

void DataStreamWriter::detach() {
    if (!m_stream)
        return;
    flush();
    m_stream->detachWriter(this);
    m_stream = nullptr;
}

void DataStreamWriter::copyToRing() {
    if (m_staged == 0)
        return;
    DataStream& stream = *m_stream;
    while (m_knownFree < m_staged) {
        // As the reader waits for data: a short spin first, then the semaphore.
        if (System::spinUntilNonZero(&stream.m_freeWords))
            System::tryWaitSemaphore(stream.m_spaceSemaphore);
        else
            System::waitSemaphore(stream.m_spaceSemaphore);
        m_knownFree += i32(System::atomicExchange(&stream.m_freeWords, 0));
    }
    const u32 staged = u32(m_staged);
    const u32* block = m_cursor - staged;
    const u32 first = std::min(staged, stream.m_capacity - m_ringIndex);
    System::putData(stream.m_ring + m_ringIndex, block, first * sizeof(u32));
    m_ringIndex += first;
    if (m_ringIndex == stream.m_capacity)
        m_ringIndex = 0;
    if (staged > first) {
        System::putData(stream.m_ring, block + first, (staged - first) * sizeof(u32));
        m_ringIndex = staged - first;
    }
    m_unpublished += staged;
    m_knownFree -= i32(staged);
    // The next block starts at the same 16-byte phase as its place in the ring.
    m_cursor = m_staging + streamPhaseWords(stream.m_ring + m_ringIndex);
    m_room = i32(kStagingWords);
    m_staged = 0;
}

void DataStreamWriter::publish() {
    if (m_unpublished == 0)
        return;
    DataStream::addWords(&m_stream->m_availableWords, m_unpublished, m_stream->m_dataSemaphore,
                         m_stream->m_dataReleases);
    m_unpublished = 0;
}

} // namespace Kavro
