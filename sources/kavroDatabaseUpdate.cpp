// The per-request reshaping of a database: root refit and growth, the budgeted pass over
// the dirty list (merge, split, push-down, loose boxes, object arrays) and the freeing of
// old deleted nodes with the node index space kept dense.
#include "kavroDatabase.hpp"

#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroDatabaseObjects.hpp"
#include "kavroRandom.hpp"

namespace Kavro {

namespace {

constexpr const char* kCollectTag = "Database::updateDirtyNode() - collect node obs";
constexpr const char* kCollectUnboundedTag = "Database::updateDirtyNode() - collect node obs unbounded";
constexpr const char* kUpdateTag = "Database::update()";

constexpr i32 kFirstUpdateBudget = 10000;
constexpr i32 kBudgetShift = 6;
constexpr i32 kMaxBudget = 100;
// One update in 512 shrinks the scratch set: the generator's low 9 bits are all 0.
constexpr u32 kScratchShrinkMask = 0x1FF;

} // namespace

void Database::update() {
    if ((g_random.next() & kScratchShrinkMask) == 0)
        shrinkScratchSet();

    DatabaseNode* root = m_root;
    if (!root->instances) {
        // Also when the root is clean: a root left with one child in the last update's
        // pass (its other child deleted, the root processed after it) still goes.
        collapseRoot();
    } else if (record(root).dirty) {
        DatabaseInstance* first = root->instances;
        AABB box;
        box.set(DatabaseObjects::bounds(first->object).min, DatabaseObjects::bounds(first->object).max);
        for (DatabaseInstance* i = first; i; i = i->nodeNext) {
            const AABB& b = DatabaseObjects::bounds(i->object);
            if (b.isValid())
                box.grow(b);
        }
        if (root->box.volume() != 0.0f)
            box.grow(root->box);
        refitRoot(box);
    }
    if (record(m_unbounded).dirty)
        updateDirtyNode(m_unbounded->index());
    processDirtyNodes(dirtyBudget());
    for (DatabaseNode* n = m_dirtyHead; n; n = n->dirtyNext) {
        const DatabaseNodeRecord& r = record(n);
        if (r.instanceCount != 0 && !r.objectIndices)
            collectObjectIndices(n, kUpdateTag);
    }
    freeDeletedNodes();
    m_firstUpdate = 0;
}

i32 Database::dirtyBudget() const {
    if (m_firstUpdate)
        return kFirstUpdateBudget;
    i32 budget = m_nodeCount >> kBudgetShift;
    return budget < kMaxBudget ? budget : kMaxBudget;
}

i32 Database::processDirtyNodes(i32 budget) {
    i32 steps = 0;
    while (m_dirtyHead && budget >= 0) {
        updateDirtyNode(m_dirtyHead->index());
        --budget;
        ++steps;
    }
    return steps;
}

void Database::maintain(i32 mode) {
    if (mode == 0)
        shrinkScratchSet();
    else if (mode == 1)
        processDirtyNodes(m_nodeCount >> kBudgetShift);
}

// --- root ------------------------------------------------------------------------------

// Each round puts a new root above the old one, doubling the extent across the first face
// that box crosses (min x, y, z, then max x, y, z). Where doubling cannot move the face
// (an extent below the face's rounding step) the new root reaches the box's face at once,
// so every round makes progress and the loop ends.
void Database::refitRoot(const AABB& box) {
    for (;;) {
        DatabaseNode* old = m_root;
        const AABB r = old->box;
        if (r.contains(box))
            return;
        if (old->isLeaf()) {
            old->box.set(box.min, box.max);
            return;
        }
        u32 axis = 0;
        u32 side = 2;
        for (u32 a = 0; a < 3 && side == 2; ++a)
            if (box.min[a] < r.min[a])
                axis = a, side = 1;
        for (u32 a = 0; a < 3 && side == 2; ++a)
            if (box.max[a] > r.max[a])
                axis = a, side = 0;
        if (side == 2)
            return;

        f32 extent = r.max[axis] - r.min[axis];
        Vector3 lo = r.min;
        Vector3 hi = r.max;
        f32 split;
        if (side == 1) {
            split = r.min[axis];
            f32 face = split - extent;
            lo[axis] = face < split ? face : box.min[axis];
        } else {
            split = r.max[axis];
            f32 face = split + extent;
            hi[axis] = face > split ? face : box.max[axis];
        }

        DatabaseNode* grown = createNode(nullptr, 0);
        if (!grown) {
            growRootInPlace(box);
            return;
        }
        DatabaseNodeRecord& g = record(grown);
        g.child[side] = old->index();
        grown->flags() |= DatabaseNode::childFlag(side);
        grown->box.set(lo, hi);
        g.setAxis(axis);
        g.splitPosition = split;
        record(old).setParent(grown->index());
        old->flags() = (old->flags() & ~kNodeIsChild1) | (side ? kNodeIsChild1 : 0);
        while (old->instances)
            moveInstance(grown, old->instances);
    }
}

// Without a node for a new root, the root's own box takes in the objects: every node's
// region follows from the root's box and the splits, so each node's box is derived anew.
void Database::growRootInPlace(const AABB& box) {
    m_root->box.grow(box);
    markDirty(m_root);
    deriveChildBoxes(m_root);
}

void Database::deriveChildBoxes(DatabaseNode* n) {
    const DatabaseNodeRecord& r = record(n);
    for (u32 side = 0; side < 2; ++side) {
        if (r.child[side] == kNoNode)
            continue;
        DatabaseNode* c = node(r.child[side]);
        c->box.min = n->box.min;
        c->box.max = n->box.max;
        (side ? c->box.min : c->box.max)[r.axis()] = r.splitPosition;
        markDirty(c);
        deriveChildBoxes(c);
    }
}

// Repeated while the new root is empty with one child too: a chain of such roots, left by
// growth towards an object that has gone, goes in one update, and the cell's hierarchy is
// as shallow as before.
void Database::collapseRoot() {
    for (;;) {
        DatabaseNode* root = m_root;
        if (root->instances)
            return;
        DatabaseNodeRecord& r = record(root);
        if ((r.child[0] == kNoNode) == (r.child[1] == kNoNode))
            return;
        i32 child = r.child[0] != kNoNode ? r.child[0] : r.child[1];
        deleteNode(root);
        record(child).setParent(kNoNode);
        m_root = node(child);
        r.child[0] = r.child[1] = kNoNode;
    }
}

// --- dirty nodes -----------------------------------------------------------------------

void Database::updateDirtyNode(i32 index) {
    DatabaseNode* n = node(index);
    DatabaseNodeRecord& r = record(index);
    if (n == m_unbounded) {
        if (r.instanceCount != 0 && !r.objectIndices)
            collectObjectIndices(n, kCollectUnboundedTag);
        unlinkDirty(n);
        // A refused list is made again at the next update.
        r.dirty = r.instanceCount != 0 && !r.objectIndices ? 1 : 0;
        return;
    }
    bool leaf = n->isLeaf();
    if (leaf && r.parent() != kNoNode && !n->instances) {
        markDirty(node(r.parent()));
        deleteNode(n);
        return;
    }
    if (leaf && n->delay() != 0) {
        n->setDelay(n->delay() - 1);
        return;
    }
    n->setDelay(0);
    if (r.dirty == 0) {
        unlinkDirty(n);
        return;
    }
    s_refused = false;
    if (isMergeCandidate(n))
        mergeChildren(n);
    if (n->instances) {
        splitNode(n);
        distributeInstances(n);
    }
    updateLooseBox(n);
    if (r.instanceCount != 0 && !r.objectIndices)
        collectObjectIndices(n, kCollectTag);
    unlinkDirty(n);
    appendDirty(n);
    n->setDelay(0);
    // A node or instance it needed was refused: it stays as it is, dirty, and is tried
    // again when the dirty list comes round to it.
    if (s_refused) {
        releaseAABB(n->looseBox);
        n->looseBox = nullptr;
        return;
    }
    r.dirty = 0;
}

bool Database::isMergeCandidate(DatabaseNode* n) {
    const DatabaseNodeRecord& r = record(n);
    if (n->isLeaf() || r.instanceCount >= kCrowdedNodeInstances)
        return false;
    for (i32 child : r.child) {
        if (child == kNoNode)
            continue;
        if (!node(child)->isLeaf() || record(child).instanceCount >= kCrowdedNodeInstances)
            return false;
    }
    s_scratchSet.clear(false);
    for (DatabaseInstance* i = n->instances; i; i = i->nodeNext)
        s_scratchSet.insert(u32(i->object));
    for (i32 child : r.child)
        if (child != kNoNode)
            for (DatabaseInstance* i = node(child)->instances; i; i = i->nodeNext)
                s_scratchSet.insert(u32(i->object));
    return s_scratchSet.count() < u32(kCrowdedNodeInstances);
}

namespace {
void collectSubtreeObjects(DatabaseNode* n, Set<u32>& objects) {
    for (DatabaseInstance* i = n->instances; i; i = i->nodeNext)
        objects.insert(u32(i->object));
    const DatabaseNodeRecord& r = Database::record(n);
    for (i32 child : r.child)
        if (child != kNoNode)
            collectSubtreeObjects(Database::node(child), objects);
}
} // namespace

// The new instances are made before the children go, so a refused instance leaves the
// children as they were.
void Database::mergeChildren(DatabaseNode* n) {
    Set<u32> objects;
    DatabaseNodeRecord& r = record(n);
    for (i32 child : r.child)
        if (child != kNoNode)
            collectSubtreeObjects(node(child), objects);
    DatabaseInstance* const before = n->instances;
    bool complete = true;
    objects.forEach([&](u32 object) { complete = complete && addInstance(n, i32(object)); });
    if (!complete) {
        while (n->instances != before)
            removeInstance(n->instances);
        return;
    }
    for (i32 child : r.child)
        if (child != kNoNode)
            deleteSubtree(node(child));
}

void Database::updateLooseBox(DatabaseNode* n) {
    if (!n->isLeaf()) {
        releaseAABB(n->looseBox);
        n->looseBox = nullptr;
        return;
    }
    if (!n->looseBox)
        n->looseBox = allocateAABB();
    AABB* loose = n->looseBox;
    if (!loose) {
        s_refused = true;
        return;
    }
    if (!n->instances) {
        loose->set(n->box.min, n->box.max);
        return;
    }
    const AABB& first = DatabaseObjects::bounds(n->instances->object);
    loose->set(first.min, first.max);
    for (DatabaseInstance* i = n->instances->nodeNext; i; i = i->nodeNext)
        loose->grow(DatabaseObjects::bounds(i->object));
    loose->intersect(n->box);
}

void Database::collectObjectIndices(DatabaseNode* n, const char* tag) {
    DatabaseNodeRecord& r = record(n);
    auto* indices = static_cast<u32*>(allocate(size_t(r.instanceCount) * sizeof(u32), tag));
    if (!indices) {
        s_refused = true;
        return;
    }
    u32 k = 0;
    for (DatabaseInstance* i = n->instances; i; i = i->nodeNext)
        indices[k++] = u32(i->object);
    r.objectIndices = indices;
}

// --- node index space ------------------------------------------------------------------

void Database::freeDeletedNodes() {
    i32 freed = 0;
    while (DatabaseNode* h = s_deletedHead) {
        if (g_currentCameraFrame - h->flags() <= kNodeFreeAge || freed == kMaxNodesFreedPerUpdate)
            break;
        ++freed;
        deletedList().popFront();
        i32 last = getLiveNodeCount() - 1;
        swapNodeIndices(h->index(), last);
        *s_nodes.get(last) = nullptr;
        g_nodePool.release(h);
        s_liveNodeCount.store(last, std::memory_order_relaxed);
    }
    setNodeCount(getLiveNodeCount());
}

void Database::swapNodeIndices(i32 a, i32 b) {
    CameraHistoryBroadcast::swapNodeEntries(a, b);
    s_nodeRecords.swap(a, b);
    s_nodes.swap(a, b);
    // Links between the two nodes themselves follow the exchange first.
    auto exchanged = [a, b](i32 i) { return i == a ? b : i == b ? a : i; };
    for (i32 index : {a, b}) {
        DatabaseNodeRecord& r = record(index);
        if (r.parent() != kNoNode)
            r.setParent(exchanged(r.parent()));
        for (i32& child : r.child)
            if (child != kNoNode)
                child = exchanged(child);
    }
    for (i32 index : {a, b}) {
        DatabaseNode* n = node(index);
        n->setIndex(index);
        const DatabaseNodeRecord& r = record(index);
        if (r.parent() != kNoNode)
            record(r.parent()).child[n->side()] = index;
        for (i32 child : r.child)
            if (child != kNoNode)
                record(child).setParent(index);
    }
}

} // namespace Kavro
