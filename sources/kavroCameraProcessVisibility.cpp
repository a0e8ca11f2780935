// Camera::processVisibility until the commander exchange exists: the camera's request is
// taken off the streams (its timing record, then its commands up to the end marker) and
// dropped, so that the traversal and the worker never wait for a host that has no way yet
// to receive the commands.
#include "kavroImpCamera.hpp"

#include "kavroDataStreamReader.hpp"
#include "kavroTraversal.hpp"
#include "kavroWorkerData.hpp"

namespace Kavro {

namespace {

constexpr u32 kTimingRecordWords = 8;
constexpr u32 kLine2DWords = 9;

void skip(DataStreamReader& reader, u32 words) {
    while (words > 0) {
        const u32 piece = words < kStagingWords ? words : kStagingWords;
        reader.ensure(piece);
        reader.consume(piece);
        words -= piece;
    }
}

} // namespace

void ImpCamera::processVisibility(QZ::Commander*) {
    WorkerData* shared = s_workerData;
    if (!shared)
        return;
    {
        DataStreamReader timing;
        timing.attach(&m_timingStream);
        skip(timing, kTimingRecordWords);
        timing.detach();
    }
    DataStreamReader commands;
    DataStreamReader lines;
    DataStreamReader visible;
    commands.attach(shared->m_commandQueue);
    lines.attach(shared->m_debugLines);
    visible.attach(shared->m_visibleQueue);
    for (;;) {
        u32 header[kCommandHeaderWords];
        commands.readWords(header, kCommandHeaderWords);
        const u32 type = header[0];
        const u32 count = header[3];
        if (type == kCommandEndMarker)
            break;
        if (type == kCommandViewer)
            skip(commands, kViewerDataStreamWords);
        else if (type == kCommandStatistics)
            skip(commands, 2 * count);
        else if (type == kCommandLine3D)
            skip(lines, kLine3DWords);
        else if (type == kCommandLine2D)
            skip(lines, kLine2DWords);
        else if (type == kCommandVisibleObjects)
            skip(visible, count * (kPointerWords + 1));
    }
    commands.detach();
    lines.detach();
    visible.detach();
}

} // namespace Kavro
