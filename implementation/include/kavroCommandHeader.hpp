// The records the traversal writes for the commander: a four-word header per command in
// the command queue, and the records it announces in the other shared streams.
#pragma once

#include "kavroDataStream.hpp"
#include "kavroVector.hpp"

namespace Kavro {

// Type, two words that are always 0, and the count of records or pairs.
struct CommandHeader {
    u32 type = 0;
    u32 zero0 = 0;
    u32 zero1 = 0;
    u32 count = 0;
};

inline constexpr u32 kCommandHeaderWords = 4;
static_assert(sizeof(CommandHeader) == kCommandHeaderWords * sizeof(u32));

// Header types. A type not listed is skipped with its header alone.
enum CommandHeaderType : u32 {
    kHeaderFrameBegin = 0,
    kHeaderFrameEnd = 1,
    // 76 inline words: a ViewerData and a padding word.
    kHeaderViewer = 2,
    // count (1 to 64) visible-object records in the visible queue.
    kHeaderVisible = 3,
    kHeaderVisibleBatchEnd = 4,
    // count (1 to 16) query records, their vertices in the vertex buffer stream.
    kHeaderQueries = 5,
    kHeaderLine2D = 8,
    kHeaderLine3D = 9,
    // count inline pairs (statistic index i32, value f32).
    kHeaderStatistics = 12,
    // The request's stream ends.
    kHeaderEndOfStream = 0x7FFFFFFF,
};

inline constexpr u32 kMaxVisiblePerHeader = 64;
inline constexpr u32 kMaxQueriesPerHeader = 16;

// Visible-object record: the user pointer, then bit 31 occluder | bits 0-30 tile mask.
inline constexpr u32 kVisibleRecordWords = kPointerWords + 1;
inline constexpr u32 kOccluderBit = 0x80000000u;
inline constexpr u32 kTileMaskBits = 0x7FFFFFFFu;
// Query record: vertex count, an unused word, triangle count.
inline constexpr u32 kQueryRecordWords = 3;
// Debug line records: line type, two end points, RGBA colour.
struct Line2DRecord {
    i32 type = 0;
    Vector2 a;
    Vector2 b;
    Vector4 colour;
};
struct Line3DRecord {
    i32 type = 0;
    Vector3 a;
    Vector3 b;
    Vector4 colour;
};
inline constexpr u32 kLine2DWords = 9;
inline constexpr u32 kLine3DWords = 11;
static_assert(sizeof(Line2DRecord) == kLine2DWords * sizeof(u32));
static_assert(sizeof(Line3DRecord) == kLine3DWords * sizeof(u32));

} // namespace Kavro
