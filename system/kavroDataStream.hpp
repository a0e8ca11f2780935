// Single-producer, single-consumer ring of 32-bit words: the only path by which data
// crosses between the library's threads. Two interlocked counters and two semaphores are
// the whole synchronisation; ends attach through DataStreamWriter and DataStreamReader.
#pragma once

#include "kavroDefs.hpp"
#include "kavroSystem.hpp"

#include <cstdint>

namespace Kavro {

class DataStreamWriter;
class DataStreamReader;

// Words a pointer takes in a stream: one on 32-bit targets, two on x86-64.
inline constexpr u32 kPointerWords = u32(sizeof(void*) / sizeof(u32));
// Most words a writer stages, or a reader holds, between two copies to or from the ring.
inline constexpr u32 kStagingWords = 256;
// Blocks of this many words or more are copied between the ring and the caller's memory
// without passing through a staging buffer.
inline constexpr u32 kDirectCopyWords = 64;
// A staging buffer: the staged words plus up to 3 words that keep their 16-byte phase.
inline constexpr u32 kStagingAreaWords = kStagingWords + 4;
// The ring holds this many words beyond the size the stream is given.
inline constexpr u32 kRingExtraWords = 512;
inline constexpr u32 kDefaultStreamWords = 512;
// Below this size a writer waiting for room and a reader waiting for data could wait for
// each other, so smaller sizes are raised to it.
inline constexpr u32 kMinimumStreamWords = 256;
// Bytes of a processor cache line.
inline constexpr u32 kCacheLineBytes = 64;
// Thread id of an end that no thread has claimed.
inline constexpr u32 kNoThread = 0xFFFFFFFFu;

// Words from p to the next lower 16-byte boundary (0 to 3).
inline u32 streamPhaseWords(const void* p) {
    return u32(reinterpret_cast<uintptr_t>(p) & 15) / u32(sizeof(u32));
}

// A reference-counted word ring with one writing and one reading end at a time.
class alignas(16) DataStream {
public:
    explicit DataStream(u32 words = kDefaultStreamWords);
    ~DataStream();
    DataStream(const DataStream&) = delete;
    DataStream& operator=(const DataStream&) = delete;

    // (Re)sizes a stream that no end is attached to: a ring of words + 512 words.
    void init(u32 words);

    void addReference();
    // Drops one reference; the last one destroys the stream and frees its block, which
    // must therefore come from allocate (newObject).
    void release();

    // The stream side of an end's attach and detach: hands over the saved state.
    void attachWriter(DataStreamWriter* writer);
    void attachReader(DataStreamReader* reader);
    void detachWriter(DataStreamWriter* writer);
    void detachReader(DataStreamReader* reader);

    // Gives up the thread's claim on an end.
    void releaseWriterThread();
    void releaseReaderThread();

    u32 capacity() const { return m_capacity; }
    // The ring and both semaphores exist (false when the host refused the ring).
    bool isUsable() const { return m_ring && m_spaceSemaphore && m_dataSemaphore; }

private:
    friend class DataStreamWriter;
    friend class DataStreamReader;
    friend struct DataStreamTestAccess;

    struct WriterState {
        u32 ringIndex;
        u32 unpublished;
        i32 knownFree;
    };
    struct ReaderState {
        u32 consumeIndex;
        u32 unreturned;
        i32 knownAvailable;
    };

    void claimEnd(u32& thread, System::Semaphore semaphore);
    void destroyStorage();
    // The semaphore rule: adds words (non-zero) to a counter and wakes its waiter only on
    // a 0 to non-zero step.
    static void addWords(u32* counter, u32 words, System::Semaphore semaphore, u32& releases);

    // The reader's and the writer's counters lie in separate 16-byte blocks, with the
    // diagnostic counts of releases made beside them.
    alignas(16) u32 m_freeWords = 0;
    alignas(16) u32 m_availableWords = 0;
    // Semaphore releases so far, for diagnostics; each counted by the end that releases.
    u32 m_dataReleases = 0;
    u32 m_spaceReleases = 0;
    // Keeps the fields below, which both ends read on every copy, off the counters' cache
    // lines wherever the stream starts: a counter's change does not take them from the
    // other end.
    u8 m_apartFromCounters[kCacheLineBytes + 4] = {};
    u32* m_ring = nullptr;
    u32 m_capacity = 0;
    System::Semaphore m_spaceSemaphore = nullptr;
    System::Semaphore m_dataSemaphore = nullptr;
    u32 m_writerThread = kNoThread;
    u32 m_readerThread = kNoThread;
    DataStreamReader* m_reader = nullptr;
    DataStreamWriter* m_writer = nullptr;
    WriterState m_savedWriter = {};
    ReaderState m_savedReader = {};
    u32 m_referenceCount = 1;
};

} // namespace Kavro
