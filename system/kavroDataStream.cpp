// The stream object: ring storage, semaphores, saved end states and thread claims.
#include "kavroDataStream.hpp"

#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroMemory.hpp"

namespace Kavro {

// Owns the ring and carries each end's position from one writer or reader object to the next.
// Attaching loads the saved state into the end and claims it for the calling thread; detaching
// saves the state back. The claim outlasts a detach, until the thread releases it, another thread
// attaches or the stream is destroyed.
DataStream::DataStream(u32 words) { init(words); }

// Claims are dropped before destroyStorage closes the semaphores they refer to.
DataStream::~DataStream() {
    if (m_readerThread != kNoThread)
        System::detachSemaphore(m_dataSemaphore);
    if (m_writerThread != kNoThread)
        System::detachSemaphore(m_spaceSemaphore);
    destroyStorage();
}

void DataStream::destroyStorage() {
    System::closeSemaphore(m_spaceSemaphore);
    System::closeSemaphore(m_dataSemaphore);
    deallocate(m_ring);
    m_spaceSemaphore = nullptr;
    m_dataSemaphore = nullptr;
    m_ring = nullptr;
}

void DataStream::init(u32 words) {
    destroyStorage();
    if (words < kMinimumStreamWords)
        words = kMinimumStreamWords;
    // For example, a request for 100 words is raised to 256 and gives a ring of 768.
    u32 capacity = words + kRingExtraWords;
    m_ring = static_cast<u32*>(allocate(size_t(capacity) * sizeof(u32), "DataStream::DataStream"));
    // Without a ring the stream has no room: its writer waits at its first flush.
    m_capacity = m_ring ? capacity : 0;
    // Zero although the ring is empty: the whole capacity is handed to the writer as knownFree
    // below, and counting it here too would grant it twice.
    m_freeWords = 0;
    m_availableWords = 0;
    m_spaceSemaphore = System::createSemaphore();
    m_dataSemaphore = System::createSemaphore();
    m_reader = nullptr;
    m_writer = nullptr;
    m_savedWriter = {0, 0, i32(m_capacity)};
    m_savedReader = {0, 0, 0};
}

void DataStream::addReference() { System::atomicAdd(&m_referenceCount, 1); }

void DataStream::release() {
    // atomicSub yields the count before the subtraction, so 1 means this was the last reference.
    if (System::atomicSub(&m_referenceCount, 1) != 1)
        return;
    this->~DataStream();
    deallocate(this);
}

void DataStream::claimEnd(u32& thread, System::Semaphore semaphore) {
    u32 self = System::currentThreadId();
    // A thread that attaches again keeps its claim and makes no semaphore calls.
    if (thread == self)
        return;
    if (thread != kNoThread)
        System::detachSemaphore(semaphore);
    System::attachSemaphore(semaphore);
    thread = self;
}

void DataStream::attachWriter(DataStreamWriter* writer) {
    writer->m_ringIndex = m_savedWriter.ringIndex;
    writer->m_unpublished = m_savedWriter.unpublished;
    writer->m_knownFree = m_savedWriter.knownFree;
    m_writer = writer;
    claimEnd(m_writerThread, m_spaceSemaphore);
}

void DataStream::attachReader(DataStreamReader* reader) {
    reader->m_consumeIndex = m_savedReader.consumeIndex;
    reader->m_unreturned = m_savedReader.unreturned;
    reader->m_knownAvailable = m_savedReader.knownAvailable;
    m_reader = reader;
    claimEnd(m_readerThread, m_dataSemaphore);
}

void DataStream::detachWriter(DataStreamWriter* writer) {
    WriterState state = {writer->m_ringIndex, writer->m_unpublished, writer->m_knownFree};
    System::putDataAligned(&m_savedWriter, &state, sizeof(state));
    m_writer = nullptr;
}

void DataStream::detachReader(DataStreamReader* reader) {
    ReaderState state = {reader->m_consumeIndex, reader->m_unreturned, reader->m_knownAvailable};
    System::putDataAligned(&m_savedReader, &state, sizeof(state));
    m_reader = nullptr;
}

void DataStream::releaseWriterThread() {
    System::detachSemaphore(m_spaceSemaphore);
    m_writerThread = kNoThread;
}

void DataStream::releaseReaderThread() {
    System::detachSemaphore(m_dataSemaphore);
    m_readerThread = kNoThread;
}

void DataStream::addWords(u32* counter, u32 words, System::Semaphore semaphore, u32& releases) {
    // atomicAdd yields the old count: adding 5 to 0 releases the semaphore, adding 3 more to that
    // 5 does not.
    if (System::atomicAdd(counter, words) == 0) {
        ++releases;
        System::releaseSemaphore(semaphore);
    }
}

} // namespace Kavro
