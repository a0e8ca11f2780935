// Stand-in for the spatial database behind IDatabase: each object whose bounds are a
// valid finite box (or that is always visible) holds one instance, in no node, and the
// calls are counted. Replaced by the real database.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro {

// One link between an object and a node of its cell's database.
struct DatabaseInstance {
    i32 objectIndex;
    DatabaseInstance* nextInNode;
    DatabaseInstance* previousInNode;
    void* node;
    DatabaseInstance* nextOfObject;
    DatabaseInstance* previousOfObject;
};

// Calls the stand-in has seen and the instances it holds, over all cells.
struct DatabaseStandInCounts {
    u32 inserts;
    u32 removes;
    u32 updates;
    u32 renames;
    u32 hierarchyUpdates;
    i32 liveInstances;
};

extern DatabaseStandInCounts g_databaseStandInCounts;

} // namespace Kavro
