// The word layout of one visibility request on the request stream, computed from the
// pointer width: the one definition that the API worker's packer and the traversal
// thread's reader both follow, field by field.
#pragma once

#include "kavroAssert.hpp"
#include "kavroCullPlaneSet.hpp"
#include "kavroCullVolume.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroFastData.hpp"
#include "kavroTileSet.hpp"
#include "kavroViewerData.hpp"


namespace Kavro::RequestLayout {

inline constexpr u32 kDescriptorSets = 6;
inline constexpr u32 kPlaneWords = u32(kCullPlaneCapacity * sizeof(Vector4) / sizeof(u32));

// The fields after the announcing word 1, in stream order.
enum Field : u32 {
    kAnnounce,
    kTiming,
    kSharedHandles,
    kQueryDataStream,
    kQueryDataStream2,
    kReplyStream,
    kResults,
    kFlags,
    kBitmask,
    kRequestDone,
    kRootNode,
    kUnboundedNode,
    kPlaneMask,
    kViewer,
    kCullVolume,
    kPrecompQueryData,
    kBudget,
    kConstantOne,
    kCameraFrame,
    kLibraryFlags,
    kTiles,
    kCellChanged,
    kPosition,
    kViewport,
    kOrthographic,
    kViewPlaneMask,
    kPlaneSet,
    kDepthOffset,
    kDescriptors,
    kFieldCount
};

inline constexpr u32 kFieldWords[kFieldCount] = {
    1,                                  // the word 1
    2,                                  // timing value, low word first
    6 * kPointerWords,                  // the six shared handles
    kPointerWords,                      // camera's m_queryDataStream
    kPointerWords,                      // camera's m_queryDataStream2
    kPointerWords,                      // the shared reply stream
    kPointerWords,                      // camera's m_results
    1,                                  // traversal flags
    1,                                  // camera bitmask
    kPointerWords,                      // request-done semaphore
    1,                                  // root node index
    1,                                  // unbounded node index
    1,                                  // plane mask
    kViewerDataStreamWords,             // viewer and its padding word
    kCullVolumeWords,                   // cull volume
    kPointerWords,                      // precomputed query data, or null
    1,                                  // query budget
    1,                                  // the constant 1
    1,                                  // camera frame
    1,                                  // library flags
    kTileSetWords,                      // tiles with cell-space split planes
    1,                                  // cell changed
    3,                                  // camera position in the cell
    4,                                  // viewport x0, x1, y0, y1
    1,                                  // orthographic
    1,                                  // plane mask again
    kPlaneWords,                        // 32 cell-space planes
    1,                                  // depth offset
    kDescriptorSets * kFastDataDescriptorWords, // six paged-array descriptors
};

// Words from the announcing word to the start of field f.
constexpr u32 offset(Field f) {
    u32 words = 0;
    for (u32 i = 0; i < f; ++i)
        words += kFieldWords[i];
    return words;
}

inline constexpr u32 kRequestWords = offset(kFieldCount);
// The fields the traversal reads in one step at the end.
inline constexpr u32 kViewBlockWords = kRequestWords - offset(kPosition);
// Pointer-sized fields: 6 handles, 4 streams, the semaphore, the precomputed data and two
// addresses in each descriptor.
inline constexpr u32 kPointerFields = 6 + 4 + 1 + 1 + 2 * kDescriptorSets;
static_assert(kRequestWords == 526 + kPointerFields * (kPointerWords - 1));
static_assert(kPointerWords != 1 || kRequestWords == 526);
static_assert(kPointerWords != 2 || (kRequestWords == 550 && kViewBlockWords == 174));
static_assert(kFieldWords[kTiles] <= kStagingWords && kFieldWords[kPlaneSet] <= kStagingWords);

// Writes a request field by field; each call writes its field's words from the table and
// checks (in debug builds) that the fields come in order.
class Writer {
public:
    explicit Writer(DataStreamWriter& writer) : m_writer(writer) {}

    void word(Field f, u32 value) {
        begin(f, 1);
        m_writer.write(value);
    }
    void pointer(Field f, const void* value) {
        begin(f, kPointerWords);
        m_writer.writePointer(value);
    }
    // The field's pointers (its words / kPointerWords of them).
    void pointers(Field f, const void* const* values) {
        begin(f, kFieldWords[f]);
        for (u32 i = 0; i < kFieldWords[f] / kPointerWords; ++i)
            m_writer.writePointer(values[i]);
    }
    // The field's words copied from memory.
    void block(Field f, const void* words) {
        begin(f, kFieldWords[f]);
        m_writer.write(words, kFieldWords[f]);
    }
    // The field's words, written by whoever the caller hands the stream to.
    DataStreamWriter& raw(Field f) {
        begin(f, kFieldWords[f]);
        return m_writer;
    }
    DataStreamWriter& stream() { return m_writer; }
    // Words of the request written so far (the announcing word included).
    u32 written() const { return m_next; }

private:
    void begin([[maybe_unused]] Field f, u32 words) {
        KAVRO_ASSERT(m_next == offset(f));
        m_next += words;
    }

    DataStreamWriter& m_writer;
    u32 m_next = 0;
};

// Reads a request in the order of the table.
class Reader {
public:
    // next is the first field still to be read (the announcing word when none was).
    explicit Reader(DataStreamReader& reader, Field next = kAnnounce) : m_reader(reader), m_next(offset(next)) {}

    u32 word(Field f) {
        begin(f, 1);
        return m_reader.readWord();
    }
    void* pointer(Field f) {
        begin(f, kPointerWords);
        return m_reader.readPointer();
    }
    void pointers(Field f, void** values) {
        begin(f, kFieldWords[f]);
        for (u32 i = 0; i < kFieldWords[f] / kPointerWords; ++i)
            values[i] = m_reader.readPointer();
    }
    void block(Field f, void* words) {
        begin(f, kFieldWords[f]);
        m_reader.readWords(words, kFieldWords[f]);
    }
    DataStreamReader& raw(Field f) {
        begin(f, kFieldWords[f]);
        return m_reader;
    }
    u32 consumed() const { return m_next; }

private:
    void begin([[maybe_unused]] Field f, u32 words) {
        KAVRO_ASSERT(m_next == offset(f));
        m_next += words;
    }

    DataStreamReader& m_reader;
    u32 m_next;
};

} // namespace Kavro::RequestLayout
