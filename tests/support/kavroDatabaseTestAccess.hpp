// Test access to the library-wide state of the spatial database.
#pragma once

#include "kavroDatabase.hpp"

namespace Kavro {

// Reaches into Database's internal state so tests can inspect or force it. The node arrays,
// scratch set, serial and index limit are static, so a changed limit affects every database until
// set back. isListed() compares with the head separately because the head has no dirtyPrev.
struct DatabaseTestAccess {
    static const FastData<DatabaseNode*>& nodes() { return Database::s_nodes; }
    static const FastData<DatabaseNodeRecord>& records() { return Database::s_nodeRecords; }
    static DatabaseNode* deletedTail() { return Database::s_deletedTail; }
    static const Set<u32>& scratchSet() { return Database::s_scratchSet; }
    static Set<u32>& mutableScratchSet() { return Database::s_scratchSet; }
    static u32 nextSerial() { return Database::s_nodeSerial; }
    static void setFirstUpdate(Database& db, bool first) { db.m_firstUpdate = first ? 1 : 0; }
    static void setNodeIndexLimit(i32 limit) { Database::s_nodeIndexLimit = limit; }
    static bool isListed(const Database& db, const DatabaseNode* n) { return n == db.m_dirtyHead || n->dirtyPrev; }
};

} // namespace Kavro
