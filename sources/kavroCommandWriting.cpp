// Frame records of the command queue.
#include "kavroCommandWriting.hpp"

#include "kavroFloatBits.hpp"
#include "kavroStatistics.hpp"
#include "kavroSystem.hpp"
#include "kavroTraversal.hpp"

namespace Kavro {

// Each word is reserved just before it is written, so a header never needs four free words in one
// piece.
void writeCommandHeader(DataStreamWriter& commands, u32 type, u32 a, u32 b, u32 count, bool flush) {
    for (u32 word : {type, a, b, count}) {
        commands.reserve(1);
        commands.write(word);
    }
    if (flush)
        commands.flush();
}

void writeViewerRecord(DataStreamWriter& commands, const ViewerData& viewer, u32 padding) {
    writeCommandHeader(commands, kHeaderViewer, 0, 0, 0, false);
    commands.reserve(kViewerDataStreamWords);
    commands.write(&viewer, kViewerDataWords);
    commands.write(padding);
}

void writeStatisticsAndEnd(DataStreamWriter& commands, i32 precompCulled) {
    // The count announces pairs of id and value: one for each timer, first to last inclusive, and
    // one for the precomputed-culled count, so a new timer has to change it too.
    writeCommandHeader(commands, kHeaderStatistics, 0, 0, kStatisticPairs, false);
    const f64 frequency = f64(System::getCycleFrequency());
    for (u32 i = kFirstTimerStatistic; i <= kLastTimerStatistic; ++i) {
        commands.write(i);
        // Dividing in f64 keeps large tick counts precise until the result is narrowed: 5,000,000
        // ticks at 10,000,000 per second give 0.5.
        commands.write(floatBits(f32(f64(g_statisticTimers[i]) / frequency)));
    }
    commands.write(kPrecompCulledStatistic);
    commands.write(floatBits(f32(precompCulled)));
    // Cleared only once written, so the next record counts from zero.
    for (u32 i = kFirstTimerStatistic; i <= kLastTimerStatistic; ++i)
        g_statisticTimers[i] = 0;
    writeCommandHeader(commands, kHeaderFrameEnd, 0, 0, 0, true);
    writeCommandHeader(commands, kHeaderEndOfStream, 0, 0, 0, true);
}

} // namespace Kavro
