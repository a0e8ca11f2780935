// The reading end of a DataStream: fetches words from the ring into one of two buffers
// and returns consumed words to the writer in batches; blocks of kDirectCopyWords or more
// are copied straight from the ring when the buffer is empty.
#pragma once

#include "kavroDataStream.hpp"

#include <cstring>

namespace Kavro {

// Reads one stream through two 256-word buffers used in turn. Reads are made only while
// attached.
class alignas(16) DataStreamReader {
public:
    DataStreamReader();
    // Detaches when still attached.
    ~DataStreamReader();
    DataStreamReader(const DataStreamReader&) = delete;
    DataStreamReader& operator=(const DataStreamReader&) = delete;

    // Takes over the reading end of stream for the calling thread. Reading resumes at the
    // oldest unconsumed word, also when an earlier reader had already fetched it.
    void attach(DataStream* stream);
    void detach();
    DataStream* stream() const { return m_stream; }

    // Returns when at least words (1 to 256) unread words stand in the current buffer,
    // blocking until they have been published. Returns true.
    bool ensure(u32 words) {
        if (m_count[m_current] >= i32(words))
            return true;
        return waitAndRefill(words);
    }

    // Copies bytes from the current read position; consumes nothing.
    void read(void* dst, u32 bytes) const { std::memcpy(dst, m_readPointer[m_current], bytes); }

    void consume(u32 words) {
        m_readPointer[m_current] += words;
        commitRead(words);
    }

    // The accounting of consume for callers that advance currentReadPointer themselves.
    void commitRead(u32 words) {
        m_count[m_current] -= i32(words);
        accountConsumed(words);
    }

    u32*& currentReadPointer() { return m_readPointer[m_current]; }
    // Unread words in the current buffer, readable without a wait.
    u32 bufferedWords() const { return u32(m_count[m_current]); }

    // Whether a word can be read without waiting; never blocks.
    bool hasData() const;

    u32 readWord() {
        ensure(1);
        u32 word = *m_readPointer[m_current];
        consume(1);
        return word;
    }

    // A block of 1 to 256 words.
    void readWords(void* dst, u32 count) {
        if (count >= kDirectCopyWords && m_count[m_current] == 0) {
            readDirect(dst, count);
            return;
        }
        ensure(count);
        read(dst, count * u32(sizeof(u32)));
        consume(count);
    }

    // A value written by DataStreamWriter::writePointer.
    void* readPointer() {
        ensure(kPointerWords);
        void* pointer = pointerAt(m_readPointer[m_current]);
        consume(kPointerWords);
        return pointer;
    }

    // The pointer whose kPointerWords words start at words (a record read in one piece).
    static void* pointerAt(const u32* words) {
        void* pointer;
        std::memcpy(&pointer, words, sizeof(pointer));
        return pointer;
    }

private:
    friend class DataStream;
    friend struct DataStreamTestAccess;

    void accountConsumed(u32 words) {
        m_unreturned += words;
        m_knownAvailable -= i32(words);
        m_consumeIndex += words;
        if (m_consumeIndex >= m_capacity)
            m_consumeIndex -= m_capacity;
        if (m_knownAvailable == 0)
            returnWords();
    }

    // Waits until at least words unconsumed words are known to be published.
    void waitForData(u32 words);
    bool waitAndRefill(u32 words);
    void refill();
    // With the buffer empty: count words from the ring into dst, returned to the writer at
    // once.
    void readDirect(void* dst, u32 count);
    void returnWords();
    void resetBuffers();

    alignas(16) u32 m_buffer[2][kStagingAreaWords];
    u32* m_base[2];
    i32 m_count[2];
    u32 m_current;
    u32* m_readPointer[2];
    u32* m_end[2];
    u32 m_fetchIndex = 0;
    u32 m_consumeIndex = 0;
    u32 m_unreturned = 0;
    i32 m_knownAvailable = 0;
    DataStream* m_stream = nullptr;
    // The attached stream's ring and capacity, which stay as they are while an end is
    // attached; kept here so that reading and consuming touch no line of the stream's.
    const u32* m_ring = nullptr;
    u32 m_capacity = 0;
};

} // namespace Kavro
