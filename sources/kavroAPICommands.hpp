// Ids of the API command records and the worker's dispatch of one record.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

struct APIWorkerContext;

enum APICommand : u32 {
    kCommandResolveVisibility = 1,
    kCommandExit = 2,
    kCommandFinish = 22,
};

// Highest id that carries a payload; the worker takes any higher word alone.
inline constexpr u32 kLastCommandId = 35;

// Ids the worker skips without reading anything more: those above the table and the
// three ids that no call writes and that carry nothing.
inline bool isSkippedCommand(u32 id) { return id > kLastCommandId || id == 13 || id == 18 || id == 21; }

// Records after which the writer flushes the staging area to the worker.
inline bool commandFlushes(u32 id) {
    return id == kCommandResolveVisibility || id == kCommandExit || id == kCommandFinish;
}

// Reads the payload of command id and applies it on the worker thread. Returns false when
// the worker is to leave its loop.
bool applyAPICommand(u32 id, APIWorkerContext& context);

} // namespace Kavro
