// The API worker's own command service run on the test thread over streams of the test:
// applies captured records and tells whether they were consumed exactly.
#pragma once

#include "kavroAPIWorker.hpp"
#include "kavroCommandCapture.hpp"
#include "kavroDataStreamTestAccess.hpp"
#include "kavroNewObject.hpp"

#include <gtest/gtest.h>

namespace Kavro {

class LocalWorker {
public:
    // Written after the records, so that a handler reading too far finds words, not a
    // wait: an id the worker skips, and as a count (of planes or tiles) a small one, so
    // that a handler reading it takes fewer words than the padding holds.
    static constexpr u32 kSentinel = 21;
    static constexpr u32 kPadding = kStagingWords;

    LocalWorker() {
        m_stream = newObject<DataStream>("local worker commands", 4 * kStagingWords);
        m_writer = newObject<DataStreamWriter>("local worker writer");
        m_writer->attach(m_stream);
        m_context.commands.attach(m_stream);
        m_replies = newObject<DataStream>("local worker replies");
        m_context.replies.attach(m_replies);
        m_replyReader = newObject<DataStreamReader>("local worker reply reader");
        m_replyReader->attach(m_replies);
        m_context.requestDone = System::createSemaphore();
        System::attachSemaphore(m_context.requestDone);
    }

    ~LocalWorker() {
        System::closeSemaphore(m_context.requestDone);
        m_context.commands.detach();
        m_context.replies.detach();
        deleteObject(m_replyReader);
        m_replies->release();
        deleteObject(m_writer);
        m_stream->release();
    }

    LocalWorker(const LocalWorker&) = delete;
    LocalWorker& operator=(const LocalWorker&) = delete;

    // Serves the records in words as the worker does; true when they were read to their
    // last word and no further.
    bool apply(const Words& words) {
        for (u32 w : words)
            m_writer->write(w);
        for (u32 i = 0; i < kPadding; ++i)
            m_writer->write(kSentinel);
        m_writer->flush();
        const u32 total = u32(words.size());
        u32 consumed = 0;
        while (consumed < total) {
            APIWorker::serveCommand(m_context);
            consumed = consumedSince(m_start);
        }
        // A handler that read past the padding has taken words that will not come: the
        // records are not exact, and the stream is given up for the next ones.
        const bool exact = consumed == total;
        if (consumed > total + kPadding) {
            ADD_FAILURE() << "a handler read " << consumed - total << " words past its record";
            return false;
        }
        // Drop the padding that is left, so that the next records start clean.
        for (u32 left = total + kPadding - consumed; left > 0; --left)
            m_context.commands.readWord();
        m_start = DataStreamTestAccess::consumeIndex(m_context.commands);
        while (m_replyReader->hasData()) {
            m_replyReader->readWord();
            ++m_replyWords;
        }
        return exact;
    }

    APIWorkerContext& context() { return m_context; }
    // Finish barriers answered so far.
    u32 replies() const { return m_replyWords; }

private:
    u32 consumedSince(u32 start) const {
        const u32 index = DataStreamTestAccess::consumeIndex(m_context.commands);
        const u32 capacity = m_stream->capacity();
        return (index + capacity - start) % capacity;
    }

    DataStream* m_stream = nullptr;
    DataStreamWriter* m_writer = nullptr;
    DataStream* m_replies = nullptr;
    DataStreamReader* m_replyReader = nullptr;
    APIWorkerContext m_context;
    u32 m_start = 0;
    u32 m_replyWords = 0;
};

} // namespace Kavro
