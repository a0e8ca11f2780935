// The spatial database of a cell: a dynamic binary split hierarchy over its objects'
// boxes plus an unbounded node for always-visible objects, all nodes of all cells in one
// dense node index space whose records the traversal reads. API worker thread only.
#pragma once

#include "kavroAABB.hpp"
#include "kavroFastData.hpp"
#include "kavroFixedPoolAllocator.hpp"
#include "kavroIntrusiveList.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroSet.hpp"

#include <atomic>

namespace Kavro {

class DataStreamWriter;
struct DatabaseNode;

// Node index meaning none, in records and results.
inline constexpr i32 kNoNode = -1;
// The 30-bit parent field of a record without a parent; it reads back as kNoNode.
inline constexpr u32 kNoParentField = 0x3FFFFFFFu;

// Node flags, kept in the second spare word of the node's box.
inline constexpr u32 kNodeHasChild0 = 0x2;
inline constexpr u32 kNodeHasChild1 = 0x4;
inline constexpr u32 kNodeIsChild1 = 0x8;
inline constexpr u32 kNodeDelayShift = 8;
inline constexpr u32 kNodeDelayMask = 0xFFu << kNodeDelayShift;

// Node indices a request can address (the traversal's 20-bit references): no node takes
// an index beyond them; a node that would need one is not made.
inline constexpr i32 kMaxNodeIndices = kFastDataMaxSharedElements;

// Where distribution sends an instance of a split node.
inline constexpr u32 kPlacementStays = 0;
inline constexpr u32 kPlacementLower = 1;
inline constexpr u32 kPlacementUpper = 2;
inline constexpr u32 kPlacementDropped = 4;

// A deleted node may take a new role after this many frame stamps and is freed after more.
inline constexpr u32 kNodeReuseAge = 32;
inline constexpr u32 kNodeFreeAge = 32;  // freed once the age is above this
inline constexpr i32 kMaxNodesFreedPerUpdate = 32;

// A leaf with this many instances is split; children merge only while their parent, each
// leaf child and their distinct objects all stay below it.
inline constexpr i32 kCrowdedNodeInstances = 12;

// The frame stamp: the request counter of the camera whose request is being packed,
// written by the request packer before it updates the cell's database.
extern u32 g_currentCameraFrame;

// A link between one object and one node; an object that straddles splits has several.
struct DatabaseInstance {
    i32 object;
    DatabaseInstance* nodeNext;
    DatabaseInstance* nodePrev;
    DatabaseNode* node;
    DatabaseInstance* objectNext;
    DatabaseInstance* objectPrev;
};

// A node of a database's hierarchy (or its unbounded node), from g_nodePool. The box's
// first spare word holds the node index, the second the flags, or, while the node is on
// the deleted-node list, the frame stamp of its deletion.
struct DatabaseNode {
    DatabaseInstance* instances;
    AABB box;
    DatabaseNode* dirtyPrev;
    DatabaseNode* dirtyNext;
    union {
        // A clean leaf's objects' bounds clipped to its box; null otherwise.
        AABB* looseBox;
        // The next node of the deleted-node list, while the node is on it.
        DatabaseNode* deletedNext;
    };

    i32 index() const { return i32(box.minSpare); }
    void setIndex(i32 i) { box.minSpare = u32(i); }
    u32& flags() { return box.maxSpare; }
    u32 flags() const { return box.maxSpare; }
    bool isLeaf() const { return (box.maxSpare & (kNodeHasChild0 | kNodeHasChild1)) == 0; }
    bool hasChild(u32 side) const { return (box.maxSpare & childFlag(side)) != 0; }
    u32 side() const { return (box.maxSpare & kNodeIsChild1) ? 1 : 0; }
    u32 delay() const { return (box.maxSpare & kNodeDelayMask) >> kNodeDelayShift; }
    void setDelay(u32 d) { box.maxSpare = (box.maxSpare & ~kNodeDelayMask) | (d << kNodeDelayShift); }

    static constexpr u32 childFlag(u32 side) { return kNodeHasChild0 << side; }
};

// The link fields of the database's lists, for IntrusiveList: a node's instances, an
// object's chain of instances, a database's dirty nodes and the deleted-node list.
struct NodeInstanceLinks {
    static DatabaseInstance*& next(DatabaseInstance* i) { return i->nodeNext; }
    static DatabaseInstance*& previous(DatabaseInstance* i) { return i->nodePrev; }
};
struct ObjectInstanceLinks {
    static DatabaseInstance*& next(DatabaseInstance* i) { return i->objectNext; }
    static DatabaseInstance*& previous(DatabaseInstance* i) { return i->objectPrev; }
};
struct DirtyNodeLinks {
    static DatabaseNode*& next(DatabaseNode* n) { return n->dirtyNext; }
    static DatabaseNode*& previous(DatabaseNode* n) { return n->dirtyPrev; }
};
struct DeletedNodeLinks {
    static DatabaseNode*& next(DatabaseNode* n) { return n->deletedNext; }
};

// One per node index, shared with the traversal: children, split, parent and axis, and
// the object index of each of the node's instances in the order of its list.
struct DatabaseNodeRecord {
    i32 child[2] = {kNoNode, kNoNode};
    f32 splitPosition = 0.0f;
    u32 parentAndAxis = kNoParentField;  // bits 0-29 parent, bits 30-31 split axis
    i32 instanceCount = 0;
    u32* objectIndices = nullptr;        // instanceCount entries, or null
    u32 dirty = 0;
    u32 serial = 0;

    static constexpr u32 kParentBits = 30;
    static constexpr u32 kParentMask = (1u << kParentBits) - 1;

    // The 30-bit field sign-extended, so none reads as -1.
    i32 parent() const { return i32(parentAndAxis << (32 - kParentBits)) >> (32 - kParentBits); }
    void setParent(i32 p) { parentAndAxis = (parentAndAxis & ~kParentMask) | (u32(p) & kParentMask); }
    u32 axis() const { return parentAndAxis >> kParentBits; }
    void setAxis(u32 a) { parentAndAxis = (parentAndAxis & kParentMask) | (a << kParentBits); }
};

static_assert(sizeof(DatabaseInstance) == kInstanceRecordSize, "g_instancePool element");
static_assert(sizeof(DatabaseNode) == kNodeRecordSize, "g_nodePool element");

// The 32-bit build keeps the records' word layout; elsewhere they hold real pointers.
static_assert(sizeof(void*) != 4 || sizeof(DatabaseNodeRecord) == 32, "node record is 8 words");

// One cell's hierarchy, its unbounded node and its dirty list; the library-wide node
// index space and the deleted-node list are static.
class Database {
public:
    Database();
    ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    // Object operations (IDatabase forwards here). Insert and update are false when an
    // instance the object needs was refused; the object is then tried again later.
    bool insertObject(i32 object);
    void removeObject(i32 object);
    bool updateObject(i32 object);
    void renameObject(i32 oldIndex, i32 newIndex);

    // Once per visibility request: reshapes the hierarchy within a budget, gives every
    // listed node its object array and frees old deleted nodes.
    void update();
    // Processes dirty-list heads while budget >= 0; returns the steps taken.
    i32 processDirtyNodes(i32 budget);
    // The budget update() gives processDirtyNodes.
    i32 dirtyBudget() const;
    void refitRoot(const AABB& box);
    void growRootInPlace(const AABB& box);
    void deriveChildBoxes(DatabaseNode* n);
    void collapseRoot();
    void updateDirtyNode(i32 index);
    void splitNode(DatabaseNode* n);
    // Surface-area cost search over boxes within box; false when no candidate qualifies.
    static bool chooseSplit(f32& position, u32& axis, f32 factor, const AABB& box, const AABB* boxes, i32 count);
    void distributeInstances(DatabaseNode* n);
    void distributeInstance(DatabaseInstance* instance);
    // Where distribution sends an instance, by its node's split: a mask of
    // kPlacementLower and kPlacementUpper, kPlacementStays or kPlacementDropped.
    static u32 placement(const DatabaseInstance* instance);
    void mergeChildren(DatabaseNode* n);
    void maintain(i32 mode);

    // Node and instance operations. createNode and addInstance return null when no node
    // index or no memory is left.
    DatabaseNode* createNode(DatabaseNode* parent, u32 side);
    void deleteNode(DatabaseNode* n);
    void deleteSubtree(DatabaseNode* n);
    void markDirty(DatabaseNode* n);
    DatabaseInstance* addInstance(DatabaseNode* n, i32 object);
    // An object's first instance; without it the object is listed as unplaced, for the
    // walk to report visible, until a later request places it.
    DatabaseInstance* addFirstInstance(DatabaseNode* n, i32 object);
    void removeInstance(DatabaseInstance* instance);
    bool moveInstance(DatabaseNode* n, DatabaseInstance* instance);

    // Both the root and the unbounded node were made (IDatabase undoes a database
    // that is not).
    bool isComplete() const { return m_root && m_unbounded; }
    DatabaseNode* root() const { return m_root; }
    DatabaseNode* unboundedNode() const { return m_unbounded; }
    i32 nodeCount() const { return m_nodeCount; }
    DatabaseNode* dirtyHead() const { return m_dirtyHead; }
    DatabaseNode* dirtyTail() const { return m_dirtyTail; }
    bool isFirstUpdate() const { return m_firstUpdate != 0; }

    // Library-wide state.
    static i32 getLiveNodeCount() { return s_liveNodeCount.load(std::memory_order_relaxed); }
    static i32 getLiveInstanceCount() { return s_liveInstanceCount.load(std::memory_order_relaxed); }
    static DatabaseNode* node(i32 index) { return *s_nodes.get(index); }
    static DatabaseNodeRecord& record(i32 index) { return *s_nodeRecords.get(index); }
    static DatabaseNodeRecord& record(const DatabaseNode* n) { return record(n->index()); }
    static DatabaseNode* deletedHead() { return s_deletedHead; }
    // False, with the count as it was, when the node arrays cannot grow.
    static bool setNodeCount(i32 count);
    // The descriptors of the node pointers and the node records, for a visibility request.
    static void writeNodeSets(DataStreamWriter& writer);
    static void freeDeletedNodes();
    static void swapNodeIndices(i32 a, i32 b);
    // Returns every deleted node to its pool, empties both node arrays and sets both live
    // counts to 0, also when cells are still held (Library::exit).
    static void freeAllDeletedNodes();
    // Shrinks the merge test's scratch set back to its inline buckets.
    static void shrinkScratchSet();

private:
    friend struct DatabaseTestAccess;

    static bool isPlaceable(const AABB& b);
    static i32 objectInstanceCount(i32 object);
    void appendDirty(DatabaseNode* n);
    // Takes n out of the dirty list when it is in it; a node that is not is left alone.
    void unlinkDirty(DatabaseNode* n);
    void removeAllInstancesButFirst(i32 object);
    void collectObjectIndices(DatabaseNode* n, const char* tag);
    static bool splitSeparates(const DatabaseNode* n);
    void updateLooseBox(DatabaseNode* n);
    bool isMergeCandidate(DatabaseNode* n);
    static DatabaseNode* takeNode(bool fresh);
    static void freeObjectIndices(DatabaseNodeRecord& r);
    static void appendDeleted(DatabaseNode* n);
    IntrusiveList<DatabaseNode, DirtyNodeLinks> dirtyList() { return {m_dirtyHead, m_dirtyTail}; }
    static IntrusiveList<DatabaseNode, DeletedNodeLinks> deletedList() { return {s_deletedHead, s_deletedTail}; }

    DatabaseNode* m_root = nullptr;
    DatabaseNode* m_unbounded = nullptr;
    i32 m_nodeCount = 0;
    DatabaseNode* m_dirtyHead = nullptr;
    DatabaseNode* m_dirtyTail = nullptr;
    u8 m_firstUpdate = 1;

    static FastData<DatabaseNodeRecord> s_nodeRecords;
    static Set<u32> s_scratchSet;
    static FastData<DatabaseNode*> s_nodes;
    // The counts live beside the other live counters, where the statistics read them.
    static constexpr std::atomic<i32>& s_liveNodeCount = g_liveDatabaseNodes;
    static constexpr std::atomic<i32>& s_liveInstanceCount = g_liveDatabaseInstances;
    static u32 s_nodeSerial;
    // kMaxNodeIndices; lower only in tests.
    static i32 s_nodeIndexLimit;
    // Set when a node or an instance (or a loose box) could not be made.
    static bool s_refused;
    static DatabaseNode* s_deletedHead;
    static DatabaseNode* s_deletedTail;
};

} // namespace Kavro
