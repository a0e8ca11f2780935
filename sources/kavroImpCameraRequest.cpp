// The hand-out of a camera's visibility requests on the API worker: the timing record
// around the packing of the request, the last value only once the request has gone out.
#include "kavroImpCamera.hpp"

#include "kavroAPIWorker.hpp"
#include "kavroDataStreamWriter.hpp"

namespace Kavro {

bool ImpCamera::isLive(const ImpCamera* imp) {
    for (const ImpCamera* c = s_cameraList; c; c = c->m_next)
        if (c == imp)
            return true;
    return false;
}

namespace {

void writeValue(DataStreamWriter& writer, u64 value) {
    writer.write(u32(value));
    writer.write(u32(value >> 32));
}

} // namespace

// A pointer that names no live camera (a test that plays the traversal sends only words)
// hands out a request that whoever sent it ends.
void ImpCamera::resolveVisibility(ImpCamera* imp, APIWorkerContext& context) {
    if (!isLive(imp))
        return;
    DataStreamWriter timing;
    timing.attach(&imp->m_timingStream);
    timing.write(context.timingWords[0]);
    timing.write(context.timingWords[1]);
    writeValue(timing, context.timingCycles);
    writeValue(timing, System::readCycleCounter());
    VisibilityQuery::process(*imp, context.requestDone, context.timingWords[0], context.timingWords[1]);
    writeValue(timing, System::readCycleCounter());
    timing.flush();
    timing.detach();
}

} // namespace Kavro
