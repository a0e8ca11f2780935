// Writing one API command record from a host thread.
#pragma once

#include "kavroAPICommands.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroWrapper.hpp"

#include <bit>

namespace Kavro {

// Whether records reach the worker: from Library::init to Library::exit. Read under the
// API lock.
inline bool commandPathOpen() { return g_dataStreamWriter != nullptr; }

// Holds the API lock from the record's id to its last word, so records of different host
// threads never interleave. Each piece (at most 256 words) is reserved in the staging
// area, which is flushed first when the piece does not fit; commands 1, 2 and 22 flush at
// the end. Before Library::init and after Library::exit nothing is written.
// A record waits only when the command ring is full, that is while the worker is behind;
// so a thread that has called Camera::resolveVisibility runs its processVisibility before
// it writes more than a ring's worth of further records (or runs it on another thread).
class CommandRecord {
public:
    explicit CommandRecord(u32 id) : m_guard(libraryLock()), m_id(id), m_writer(g_dataStreamWriter) { word(id); }

    ~CommandRecord() {
        if (m_writer && commandFlushes(m_id))
            m_writer->flush();
    }

    CommandRecord(const CommandRecord&) = delete;
    CommandRecord& operator=(const CommandRecord&) = delete;

    CommandRecord& word(u32 value) {
        if (m_writer)
            m_writer->write(value);
        return *this;
    }

    CommandRecord& floatWord(f32 value) { return word(std::bit_cast<u32>(value)); }

    CommandRecord& words(const void* values, u32 count) {
        if (m_writer)
            m_writer->write(values, count);
        return *this;
    }

    CommandRecord& pointer(const void* value) {
        if (m_writer)
            m_writer->writePointer(value);
        return *this;
    }

private:
    System::MutexGuard m_guard;
    u32 m_id;
    DataStreamWriter* m_writer;
};

} // namespace Kavro
