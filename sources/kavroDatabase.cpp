// The database's node index space, node creation with delayed index reuse, deletion, the
// instance operations and the four object operations of the object store.
#include "kavroDatabase.hpp"

#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroDatabaseObjects.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroIDatabase.hpp"
#include "kavroNewObject.hpp"

#include <cstring>

namespace Kavro {

namespace {
constexpr const char* kDatabaseTag = "IDatabase::IDatabase()";
constexpr u32 kFirstSerial = 1;
constexpr auto kRelaxed = std::memory_order_relaxed;
} // namespace

// The node arrays and the scratch set are load-time globals, in the library's order of them.
constinit u32 Database::s_nodeSerial = kFirstSerial;
constinit i32 Database::s_nodeIndexLimit = kMaxNodeIndices;
constinit bool Database::s_refused = false;
constinit DatabaseNode* Database::s_deletedHead = nullptr;
constinit DatabaseNode* Database::s_deletedTail = nullptr;
constinit u32 g_currentCameraFrame = 0;

// --- handle ----------------------------------------------------------------------------

// A database that did not get both its root and its unbounded node is undone: the handle
// then holds none.
IDatabase::IDatabase() : m_database(newObject<Database>(kDatabaseTag)) {
    if (m_database && !m_database->isComplete()) {
        deleteObject(m_database);
        m_database = nullptr;
    }
}

IDatabase::~IDatabase() { deleteObject(m_database); }

bool IDatabase::insertObject(i32 index) { return m_database->insertObject(index); }
void IDatabase::removeObject(i32 index) { m_database->removeObject(index); }
bool IDatabase::updateObject(i32 index) { return m_database->updateObject(index); }
void IDatabase::renameObject(i32 oldIndex, i32 newIndex) { m_database->renameObject(oldIndex, newIndex); }
void IDatabase::update() { m_database->update(); }
void IDatabase::maintain(i32 mode) { m_database->maintain(mode); }
i32 IDatabase::getRootNodeIndex() const { return m_database->root()->index(); }
i32 IDatabase::getUnboundedNodeIndex() const { return m_database->unboundedNode()->index(); }

// --- construction ----------------------------------------------------------------------

Database::Database() {
    if (!createNode(nullptr, 0))
        return;
    // The unbounded node takes a fresh index and waits, dirty but unlisted, for the first
    // update or a change.
    DatabaseNode* n = takeNode(true);
    if (!n)
        return;
    i32 index = n->index();
    std::memset(static_cast<void*>(n), 0, sizeof(DatabaseNode));
    n->setIndex(index);
    *s_nodes.get(n->index()) = n;
    DatabaseNodeRecord& r = record(n);
    r = DatabaseNodeRecord{};
    r.dirty = 1;
    r.serial = s_nodeSerial++;
    CameraHistoryBroadcast::resetNodeEntry(n->index());
    m_unbounded = n;
    ++m_nodeCount;
}

Database::~Database() {
    if (m_root)
        deleteSubtree(m_root);
    if (m_unbounded)
        deleteNode(m_unbounded);
    m_unbounded = nullptr;
    shrinkScratchSet();
}

void Database::shrinkScratchSet() { s_scratchSet.clear(true); }

// --- node index space ------------------------------------------------------------------

bool Database::setNodeCount(i32 count) {
    const i32 old = getLiveNodeCount();
    if (!s_nodes.resize(count) || !s_nodeRecords.resize(count) || !CameraHistoryBroadcast::resizeNodeEntries(count)) {
        s_nodes.resize(old);
        s_nodeRecords.resize(old);
        CameraHistoryBroadcast::resizeNodeEntries(old);
        return false;
    }
    s_liveNodeCount.store(count, kRelaxed);
    return true;
}

void Database::writeNodeSets(DataStreamWriter& writer) {
    s_nodes.writeDescriptor(writer);
    s_nodeRecords.writeDescriptor(writer);
}

// The deleted-list head when it is old enough and a fresh index was not asked for,
// else a pool node with the next fresh index.
DatabaseNode* Database::takeNode(bool fresh) {
    DatabaseNode* head = s_deletedHead;
    if (!fresh && head && g_currentCameraFrame - head->flags() >= kNodeReuseAge)
        return deletedList().popFront();
    i32 index = getLiveNodeCount();
    auto* n = index < s_nodeIndexLimit ? static_cast<DatabaseNode*>(g_nodePool.allocate()) : nullptr;
    if (!n) {
        s_refused = true;
        return nullptr;
    }
    n->box = AABB{};
    n->setIndex(index);
    if (!setNodeCount(index + 1)) {
        g_nodePool.release(n);
        s_refused = true;
        return nullptr;
    }
    return n;
}

void Database::appendDeleted(DatabaseNode* n) {
    n->flags() = g_currentCameraFrame;
    deletedList().pushBack(n);
}

void Database::freeAllDeletedNodes() {
    while (s_deletedHead) {
        DatabaseNode* n = deletedList().popFront();
        *s_nodes.get(n->index()) = nullptr;
        g_nodePool.release(n);
    }
    setNodeCount(0);
    // Instances of cells still held at exit go with the pools; none is live afterwards.
    s_liveInstanceCount.store(0, std::memory_order_relaxed);
}

void Database::freeObjectIndices(DatabaseNodeRecord& r) {
    deallocate(r.objectIndices);
    r.objectIndices = nullptr;
}

// --- nodes -----------------------------------------------------------------------------

DatabaseNode* Database::createNode(DatabaseNode* parent, u32 side) {
    DatabaseNode* n = takeNode(false);
    if (!n)
        return nullptr;
    i32 index = n->index();
    std::memset(static_cast<void*>(n), 0, sizeof(DatabaseNode));
    n->setIndex(index);

    DatabaseNodeRecord& r = record(index);
    r.setParent(parent ? parent->index() : kNoNode);
    n->flags() = side ? kNodeIsChild1 : 0;
    n->setDelay(parent ? 1 : 0);
    *s_nodes.get(index) = n;

    r.dirty = 1;
    r.child[0] = r.child[1] = kNoNode;
    r.objectIndices = nullptr;
    r.instanceCount = 0;
    r.serial = s_nodeSerial++;
    r.setAxis(0);
    r.splitPosition = 0.0f;
    CameraHistoryBroadcast::resetNodeEntry(index);

    if (parent) {
        DatabaseNodeRecord& p = record(parent);
        p.child[side] = index;
        parent->flags() |= DatabaseNode::childFlag(side);
        n->box.min = parent->box.min;
        n->box.max = parent->box.max;
        u32 axis = p.axis();
        (side ? n->box.min : n->box.max)[axis] = p.splitPosition;
    }
    appendDirty(n);
    if (!parent)
        m_root = n;
    ++m_nodeCount;
    return n;
}

void Database::deleteNode(DatabaseNode* n) {
    --m_nodeCount;
    while (n->instances)
        removeInstance(n->instances);
    DatabaseNodeRecord& r = record(n);
    i32 parentIndex = r.parent();
    if (parentIndex != kNoNode) {
        DatabaseNode* parent = node(parentIndex);
        u32 side = n->side();
        parent->flags() &= ~DatabaseNode::childFlag(side);
        record(parentIndex).child[side] = kNoNode;
        r.setParent(kNoNode);
        markDirty(parent);
    } else if (n == m_root) {
        m_root = nullptr;
    }
    freeObjectIndices(r);
    unlinkDirty(n);
    releaseAABB(n->looseBox);
    r.serial = 0;
    appendDeleted(n);
}

void Database::deleteSubtree(DatabaseNode* n) {
    const DatabaseNodeRecord& r = record(n);
    for (u32 side = 0; side < 2; ++side)
        if (r.child[side] != kNoNode)
            deleteSubtree(node(r.child[side]));
    deleteNode(n);
}

// --- dirty list ------------------------------------------------------------------------

void Database::appendDirty(DatabaseNode* n) { dirtyList().pushBack(n); }

// Processed nodes stay listed while clean, so the dirty word does not tell membership:
// a member is the head or has a previous link.
void Database::unlinkDirty(DatabaseNode* n) {
    if (n != m_dirtyHead && !n->dirtyPrev)
        return;
    dirtyList().unlink(n);
}

void Database::markDirty(DatabaseNode* n) {
    DatabaseNodeRecord& r = record(n);
    freeObjectIndices(r);
    releaseAABB(n->looseBox);
    n->looseBox = nullptr;
    if (r.dirty == 0) {
        r.dirty = 1;
        unlinkDirty(n);
        appendDirty(n);
    }
}

// --- instances -------------------------------------------------------------------------

namespace {

using NodeInstances = IntrusiveList<DatabaseInstance, NodeInstanceLinks>;

void unlinkFromNode(DatabaseInstance* instance) { NodeInstances(instance->node->instances).unlink(instance); }

void linkIntoNode(DatabaseNode* n, DatabaseInstance* instance) {
    instance->node = n;
    NodeInstances(n->instances).pushFront(instance);
}

} // namespace

DatabaseInstance* Database::addInstance(DatabaseNode* n, i32 object) {
    auto* instance = static_cast<DatabaseInstance*>(g_instancePool.allocate());
    if (!instance) {
        s_refused = true;
        return nullptr;
    }
    instance->object = object;
    linkIntoNode(n, instance);
    IntrusiveList<DatabaseInstance, ObjectInstanceLinks>(DatabaseObjects::firstInstance(object)).pushFront(instance);
    ++record(n).instanceCount;
    markDirty(n);
    s_liveInstanceCount.fetch_add(1, kRelaxed);
    return instance;
}

void Database::removeInstance(DatabaseInstance* instance) {
    DatabaseNode* n = instance->node;
    unlinkFromNode(instance);
    IntrusiveList<DatabaseInstance, ObjectInstanceLinks>(DatabaseObjects::firstInstance(instance->object))
        .unlink(instance);
    --record(n).instanceCount;
    markDirty(n);
    g_instancePool.release(instance);
    s_liveInstanceCount.fetch_sub(1, kRelaxed);
}

bool Database::moveInstance(DatabaseNode* n, DatabaseInstance* instance) {
    DatabaseNode* old = instance->node;
    if (old == n)
        return false;
    --record(old).instanceCount;
    markDirty(old);
    unlinkFromNode(instance);
    linkIntoNode(n, instance);
    markDirty(n);
    ++record(n).instanceCount;
    return true;
}

i32 Database::objectInstanceCount(i32 object) {
    i32 count = 0;
    for (DatabaseInstance* i = DatabaseObjects::firstInstance(object); i; i = i->objectNext)
        ++count;
    return count;
}

// --- object operations -----------------------------------------------------------------

// A box the hierarchy can hold: min <= max on every axis (so no NaN) and finite.
bool Database::isPlaceable(const AABB& b) { return b.isValid() && isFinite(b.min) && isFinite(b.max); }

DatabaseInstance* Database::addFirstInstance(DatabaseNode* n, i32 object) {
    DatabaseInstance* instance = addInstance(n, object);
    DatabaseObjects::setUnplaced(object, instance == nullptr);
    return instance;
}

bool Database::insertObject(i32 object) {
    if (DatabaseObjects::flags(object) & DatabaseObjects::kAlwaysVisible)
        return addFirstInstance(m_unbounded, object) != nullptr;
    if (isPlaceable(DatabaseObjects::bounds(object)))
        return addFirstInstance(m_root, object) != nullptr;
    return true;
}

void Database::removeObject(i32 object) {
    if (object == kNoNode)
        return;
    // Out of the database, it no longer waits for a place.
    DatabaseObjects::setUnplaced(object, false);
    while (DatabaseInstance* i = DatabaseObjects::firstInstance(object))
        removeInstance(i);
}

void Database::renameObject(i32 oldIndex, i32 newIndex) {
    for (DatabaseInstance* i = DatabaseObjects::firstInstance(oldIndex); i; i = i->objectNext) {
        i->object = newIndex;
        markDirty(i->node);
    }
}

void Database::removeAllInstancesButFirst(i32 object) {
    DatabaseInstance* first = DatabaseObjects::firstInstance(object);
    while (first->objectNext)
        removeInstance(first->objectNext);
}

namespace {
bool overlapsInclusive(const AABB& a, const AABB& b) {
    for (u32 axis = 0; axis < 3; ++axis)
        if (b.min[axis] > a.max[axis] || b.max[axis] < a.min[axis])
            return false;
    return true;
}
} // namespace

bool Database::updateObject(i32 object) {
    DatabaseInstance* first = DatabaseObjects::firstInstance(object);
    // An always-visible object stays in the unbounded node; it is put there again only
    // when its instance was refused before.
    if (DatabaseObjects::flags(object) & DatabaseObjects::kAlwaysVisible)
        return first || addFirstInstance(m_unbounded, object);
    const AABB& b = DatabaseObjects::bounds(object);
    bool placeable = isPlaceable(b);
    if (!first) {
        if (!placeable)
            return true;
        first = addFirstInstance(m_root, object);
        if (!first)
            return false;
    } else if (!placeable) {
        removeObject(object);
        return true;
    }

    // The lowest node from the first instance's node upwards, short of the root, that
    // holds the whole box.
    DatabaseNode* n = first->node;
    DatabaseNode* target = m_root;
    for (DatabaseNode* a = n; a != m_root;) {
        if (a->box.contains(b)) {
            target = a;
            break;
        }
        i32 parent = record(a).parent();
        if (parent == kNoNode)
            break;
        a = node(parent);
    }

    bool collapse = target != n;
    if (!collapse) {
        for (DatabaseInstance* i = first; i; i = i->objectNext) {
            if (!overlapsInclusive(i->node->box, b)) {
                markDirty(target);
                collapse = true;
                break;
            }
        }
    }
    if (collapse) {
        removeAllInstancesButFirst(object);
        moveInstance(target, DatabaseObjects::firstInstance(object));
        return true;
    }
    const DatabaseNodeRecord& r = record(target);
    if (target->looseBox && r.dirty == 0 && !target->looseBox->contains(b))
        markDirty(target);
    // The traversal culls the root by its own box: a root that no longer holds the object
    // must refit at the next update, also when it is an inner node without a loose box.
    if (target == m_root && !m_root->box.contains(b))
        markDirty(m_root);
    return true;
}

} // namespace Kavro
