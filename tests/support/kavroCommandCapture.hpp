// Test stand-in for the API worker: while capturing, the records that host calls write
// go to a stream of the test instead of the worker, and finish barriers are answered
// from words the test puts ready. The library itself is initialised for real.
#pragma once

#include "kavroCommandRecord.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroLibrary.hpp"
#include "kavroNewObject.hpp"
#include "kavroWrapper.hpp"

#include <bit>
#include <cstring>
#include <initializer_list>
#include <vector>

namespace Kavro {

using Words = std::vector<u32>;

inline void appendPointer(Words& words, const void* pointer) {
    u32 w[kPointerWords];
    std::memcpy(w, &pointer, sizeof(pointer));
    words.insert(words.end(), w, w + kPointerWords);
}

inline void appendFloats(Words& words, std::initializer_list<f32> values) {
    for (f32 v : values)
        words.push_back(std::bit_cast<u32>(v));
}

inline void appendFloats(Words& words, const f32* values, u32 count) {
    for (u32 i = 0; i < count; ++i)
        words.push_back(std::bit_cast<u32>(values[i]));
}

class CommandCapture {
public:
    // Words the capture stream holds before a writer has to wait for the test to read.
    static constexpr u32 kCaptureWords = 1u << 18;

    explicit CommandCapture(QZ::LibraryDefs::MatrixFormat format = QZ::LibraryDefs::ROW_MAJOR) {
        QZ::Library::init(format, nullptr);
        m_records = newObject<DataStream>("capture records", kCaptureWords);
        m_writer = newObject<DataStreamWriter>("capture writer");
        m_writer->attach(m_records);
        m_reader = newObject<DataStreamReader>("capture reader");
        m_reader->attach(m_records);
        m_replies = newObject<DataStream>("capture replies");
        m_replyWriter = newObject<DataStreamWriter>("capture reply writer");
        m_replyWriter->attach(m_replies);
        m_replyReader = newObject<DataStreamReader>("capture reply reader");
        m_replyReader->attach(m_replies);
    }

    ~CommandCapture() {
        stop();
        deleteObject(m_replyReader);
        deleteObject(m_replyWriter);
        m_replies->release();
        deleteObject(m_reader);
        deleteObject(m_writer);
        m_records->release();
        QZ::Library::exit();
    }

    CommandCapture(const CommandCapture&) = delete;
    CommandCapture& operator=(const CommandCapture&) = delete;

    // From here on records go to the capture stream.
    void start() {
        System::MutexGuard guard(libraryLock());
        m_savedWriter = g_dataStreamWriter;
        m_savedReplyReader = g_returnStreamReader;
        g_dataStreamWriter = m_writer;
        g_returnStreamReader = m_replyReader;
        m_capturing = true;
    }

    // Back to the worker; captured words not yet taken stay in the capture stream.
    void stop() {
        if (!m_capturing)
            return;
        System::MutexGuard guard(libraryLock());
        g_dataStreamWriter = m_savedWriter;
        g_returnStreamReader = m_savedReplyReader;
        m_capturing = false;
    }

    // The answer to one finish barrier written while capturing.
    void answerBarrier() {
        m_replyWriter->write(0);
        m_replyWriter->flush();
    }

    // Every word captured so far, after flushing what is staged.
    Words take() {
        {
            System::MutexGuard guard(libraryLock());
            m_writer->flush();
        }
        return takePublished();
    }

    // Only the words that the writer has already passed on.
    Words takePublished() {
        Words words;
        while (m_reader->hasData())
            words.push_back(m_reader->readWord());
        return words;
    }

private:
    DataStream* m_records = nullptr;
    DataStreamWriter* m_writer = nullptr;
    DataStreamReader* m_reader = nullptr;
    DataStream* m_replies = nullptr;
    DataStreamWriter* m_replyWriter = nullptr;
    DataStreamReader* m_replyReader = nullptr;
    DataStreamWriter* m_savedWriter = nullptr;
    DataStreamReader* m_savedReplyReader = nullptr;
    bool m_capturing = false;
};

} // namespace Kavro
