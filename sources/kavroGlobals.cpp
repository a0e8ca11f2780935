// The library's globals that are built when it is loaded and torn down when it is
// unloaded, defined in this one translation unit so that their order is fixed: they are
// built from top to bottom and destroyed from bottom to top. Everything here that can be
// is constinit, so it stands before any code of the library runs.
#include "kavroGlobals.hpp"

#include "kavroBuffer.hpp"
#include "kavroDatabase.hpp"
#include "kavroFrameTimeStamp.hpp"
#include "kavroHeap.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroMemory.hpp"
#include "kavroNameHash.hpp"
#include "kavroObjectData.hpp"
#include "kavroRandom.hpp"
#include "kavroStatistics.hpp"
#include "kavroSystem.hpp"
#include "kavroTempAllocator.hpp"

namespace Kavro {

// Static data that needs no code: the services in use and the live-object counters. (The
// fixed-size pools are static data of the same kind, beside their allocator.)
constinit SystemServices* g_systemServices = &g_defaultSystemServices;
constinit std::atomic<u32> g_liveCounters[kLiveCounterCount] = {};

// The built-in services come first although they are built next to last: every global
// below may free memory through them at unload, so they are destroyed last.
constinit SystemServices g_defaultSystemServices;

constinit FastData<DatabaseNodeRecord> Database::s_nodeRecords;
// The spatial database's scratch Set, empty with its inline buckets; its constructor runs
// after every constant initialisation above and below.
Set<u32> Database::s_scratchSet;
constinit FastData<DatabaseNode*> Database::s_nodes;
// The object store's arrays.
constinit ObjectDataStorage g_objectDataStorage;

// All fields zero; its chunks go back to the host in Library::exit, not at unload.
constinit Heap g_heap;
constinit Random g_random;
constinit Statistics g_statistics;
// No buffer until Library::init gives it one.
constinit TempAllocator g_tempAllocator;

// Value 1 at load, nothing to build or undo.
constinit FrameTimeStamp g_frameTimeStamp;

constinit NameHash g_nameHash;
u32 g_cpuFeatures = System::readCpuFeatures();

void releaseGlobalBlocks() {
    // The scene store's globals that hold pages are emptied by their owners' own exit
    // steps, which run before this one; any other global that may hold heap blocks
    // between Library::init and Library::exit gives them back here.
    g_nameHash.clear();
    Database::shrinkScratchSet();
    g_vertexBufferPool.clear();
}

} // namespace Kavro
