// Camera::processVisibility's exchange: the hand-off through the camera's commander-init
// stream, then the commander's steps to the request's end.
#include "kavroImpCommander.hpp"

#include "kavroAttachedStreamEnd.hpp"

#include <mutex>
#include <new>

namespace Kavro {

namespace {

// Drains the requests of hosts that give no usable commander: no owner and no query
// objects, so nothing reaches a host and every query is answered visible at once. Built in
// static storage on first use (it needs no memory of the library) and never destroyed.
ImpCommander& drainingCommander() {
    alignas(ImpCommander) static unsigned char s_storage[sizeof(ImpCommander)];
    static ImpCommander* s_commander = new (s_storage) ImpCommander(nullptr, ImpCommander::Listing::Unlisted);
    return *s_commander;
}

constinit std::mutex s_drainMutex;

void exchange(DataStream& initStream, const CommanderHandOff& handOff, ImpCommander& commander) {
    DataStreamWriter writer;
    AttachedStreamEnd<DataStreamWriter> attached(writer, &initStream);
    writeCommanderHandOff(writer, handOff);
    writer.flush();
    commander.init(&initStream);
    while (commander.step()) {
    }
}

} // namespace

void runCommanderExchange(DataStream& initStream, const CommanderHandOff& handOff, QZ::Commander* commander) {
    ImpCommander* imp = CommanderAccess::imp(commander);
    if (!imp && commander)
        imp = CommanderAccess::rebuild(commander);
    if (imp) {
        exchange(initStream, handOff, *imp);
        return;
    }
    std::lock_guard<std::mutex> guard(s_drainMutex);
    exchange(initStream, handOff, drainingCommander());
}

} // namespace Kavro
