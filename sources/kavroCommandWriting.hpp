// The records that frame every request's command stream, shared by the traversal and by
// the thread's fallback for requests it cannot traverse.
#pragma once

#include "kavroDataStreamWriter.hpp"
#include "kavroViewerData.hpp"

namespace Kavro {

// The header [type, a, b, count], one reserved word at a time; flushed when asked.
void writeCommandHeader(DataStreamWriter& commands, u32 type, u32 a, u32 b, u32 count, bool flush);
// The viewer header and the 76 words of the viewer with its padding word.
void writeViewerRecord(DataStreamWriter& commands, const ViewerData& viewer, u32 padding);
// The statistics record (the timer statistics in seconds, then the precomputed-culled
// count), the timers cleared, then frame end and the end marker, each flushed.
void writeStatisticsAndEnd(DataStreamWriter& commands, i32 precompCulled);

} // namespace Kavro
