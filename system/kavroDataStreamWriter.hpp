// The writing end of a DataStream: stages up to 256 words and copies them to the ring in
// one block per flush.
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
        if (m_room < i32(words))
            flush();
    }

    void write(u32 word) {
        reserve(1);
        *m_cursor++ = word;
        ++m_staged;
        --m_room;
    }

    // A block of 1 to 256 words.
    void write(const void* words, u32 count) {
        reserve(count);
        std::memcpy(m_cursor, words, count * sizeof(u32));
        m_cursor += count;
        m_staged += i32(count);
        m_room -= i32(count);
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

    alignas(16) u32 m_staging[kStagingAreaWords];
    u32* m_cursor;
    i32 m_room;
    i32 m_staged;
    u32 m_ringIndex = 0;
    u32 m_unpublished = 0;
    i32 m_knownFree = 0;
    DataStream* m_stream = nullptr;
};

} // namespace Kavro
