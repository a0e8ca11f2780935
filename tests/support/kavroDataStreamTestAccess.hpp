// Test access to the inner state of a DataStream and its two ends.
#pragma once

#include "kavroDataStream.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"

namespace Kavro {

struct DataStreamTestAccess {
    // capacity minus every word the two ends and the counters account for; 0 when the
    // accounting holds. A detached end counts through the state saved in the stream.
    static i64 accountingError(const DataStream& s, const DataStreamWriter* w, const DataStreamReader* r) {
        i64 knownFree = w ? w->m_knownFree : s.m_savedWriter.knownFree;
        i64 unpublished = w ? w->m_unpublished : s.m_savedWriter.unpublished;
        i64 unreturned = r ? r->m_unreturned : s.m_savedReader.unreturned;
        i64 knownAvailable = r ? r->m_knownAvailable : s.m_savedReader.knownAvailable;
        return i64(s.m_capacity) -
               (knownFree + s.m_freeWords + unreturned + unpublished + s.m_availableWords + knownAvailable);
    }

    static uintptr_t offsetOf(const DataStream& s, const void* field) {
        return reinterpret_cast<uintptr_t>(field) - reinterpret_cast<uintptr_t>(&s);
    }
    static uintptr_t freeWordsOffset(const DataStream& s) { return offsetOf(s, &s.m_freeWords); }
    static uintptr_t availableWordsOffset(const DataStream& s) { return offsetOf(s, &s.m_availableWords); }
    static uintptr_t firstOtherFieldOffset(const DataStream& s) { return offsetOf(s, &s.m_ring); }
    // One past the last byte of the counters' block (the counters and their release counts).
    static uintptr_t countersEndOffset(const DataStream& s) { return offsetOf(s, &s.m_spaceReleases + 1); }

    static u32 dataReleases(const DataStream& s) { return s.m_dataReleases; }
    static u32 spaceReleases(const DataStream& s) { return s.m_spaceReleases; }
    static u32 freeWords(const DataStream& s) { return s.m_freeWords; }
    static u32 availableWords(const DataStream& s) { return s.m_availableWords; }
    static const u32* ring(const DataStream& s) { return s.m_ring; }
    static u32 writerThread(const DataStream& s) { return s.m_writerThread; }
    static u32 readerThread(const DataStream& s) { return s.m_readerThread; }

    static u32 ringIndex(const DataStreamWriter& w) { return w.m_ringIndex; }
    static i32 knownFree(const DataStreamWriter& w) { return w.m_knownFree; }
    static i32 staged(const DataStreamWriter& w) { return i32(w.m_cursor - w.m_block); }
    static i32 room(const DataStreamWriter& w) { return i32(w.m_limit - w.m_cursor); }
    // Start of the staged block, which copyToRing moves to ring[ringIndex].
    static const u32* stagedBlock(const DataStreamWriter& w) { return w.m_block; }
    static void copyToRing(DataStreamWriter& w) { w.copyToRing(); }
    static void publish(DataStreamWriter& w) { w.publish(); }

    static u32 consumeIndex(const DataStreamReader& r) { return r.m_consumeIndex; }
    static i32 knownAvailable(const DataStreamReader& r) { return r.m_knownAvailable; }
    static u32 unreturned(const DataStreamReader& r) { return r.m_unreturned; }
};

} // namespace Kavro
