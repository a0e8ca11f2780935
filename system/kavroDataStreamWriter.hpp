// The writing end of a DataStream: stages up to 256 words and copies them to the ring in
// one block per flush; blocks of kDirectCopyWords or more go straight to the ring.
#pragma once

#include "kavroDataStream.hpp"

#include <cstring>

namespace Kavro {

// Stages words for one stream and publishes them to its reader on flush. Writes are made
// only while attached.
class alignas(16) DataStreamWriter {
public:
    DataStreamWriter();
    // Flushes and detaches when still attached.
    ~DataStreamWriter();
    DataStreamWriter(const DataStreamWriter&) = delete;
    DataStreamWriter& operator=(const DataStreamWriter&) = delete;

    // Takes over the writing end of stream for the calling thread. A writer attached
    // elsewhere is detached first, which flushes its staged words into its old stream.
    void attach(DataStream* stream);
    void detach();
    DataStream* stream() const { return m_stream; }

    // After it, at least words (1 to 256) may be staged without a flush.
    void reserve(u32 words) {
        if (u32(m_limit - m_cursor) < words)
            flush();
    }

    void write(u32 word) {
        reserve(1);
        *m_cursor++ = word;
    }

    // A block of 1 to 256 words.
    void write(const void* words, u32 count) {
        if (count >= kDirectCopyWords && writeDirect(words, count))
            return;
        reserve(count);
        std::memcpy(m_cursor, words, count * sizeof(u32));
        m_cursor += count;
    }

    // A pointer-sized value as kPointerWords words; DataStreamReader::readPointer reads it.
    void writePointer(const void* pointer) { write(&pointer, kPointerWords); }

    // Copies the staged words to the ring, waiting for room, and publishes them.
    void flush() {
        copyToRing();
        publish();
    }

private:
    friend class DataStream;
    friend struct DataStreamTestAccess;

    void copyToRing();
    void publish();
    // Waits until the ring has room for words, publishing first what it holds unpublished:
    // the reader may be waiting for exactly those words.
    void waitForRoom(u32 words);
    // Copies words to the ring at the writer's index, in two pieces where the ring wraps.
    void putInRing(const u32* words, u32 count);
    // Stages the next block at the 16-byte phase of its place in the ring.
    void startBlock();
    // Whether the ring has room for words without waiting, taking what the reader has
    // returned; never blocks.
    bool hasRoom(u32 words);
    // When the ring has room for the staged words and the block without waiting: the
    // staged words, then the block itself into the ring, published once 256 or more words
    // are held back, as staging would have; true. Otherwise false, and the block is to be
    // staged: a write never waits where staging it would not have.
    bool writeDirect(const void* words, u32 count);

    alignas(16) u32 m_staging[kStagingAreaWords];
    // The staged block is [m_block, m_cursor); m_limit is 256 words past m_block. Pointers
    // rather than counts, so that staging a word cannot alias them.
    u32* m_block;
    u32* m_cursor;
    u32* m_limit;
    u32 m_ringIndex = 0;
    u32 m_unpublished = 0;
    i32 m_knownFree = 0;
    DataStream* m_stream = nullptr;
};

} // namespace Kavro
