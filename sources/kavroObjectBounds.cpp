// When objects' bounds are recomputed and what they become: exact boxes for new, settled
// and always-visible objects, enlarged boxes stretched along the predicted motion for
// objects that keep moving; and the exact overlap test of an object with a box.
#include "kavroObjectData.hpp"

#include "kavroGeometry.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroIntrusiveList.hpp"
#include "kavroMemory.hpp"
#include "kavroObject.hpp"

#include <cmath>

namespace Kavro {

namespace {

// Least time between two velocity samples, in seconds.
constexpr f32 kMotionSampleInterval = 0.3f;
// Part of the velocity by which a temporal box is stretched: its predicted travel.
constexpr f32 kPredictionFactor = 0.6f;
// Growth of a temporal box about its centre.
constexpr f32 kTemporalGrowth = 1.2f;
// A predicted travel of ten box diagonals (squared ratio) starts the motion afresh.
constexpr f32 kMotionResetRatioSquared = 100.0f;
// Seconds after its last move before a temporal box is made exact.
constexpr f32 kExactBoundsDelay = 1.0f;

constexpr u32 kExactPathFlags = kObjectAlwaysVisible | kObjectFirstPlacementPending | kObjectExactUpdateDue;

constexpr const char* kMotionTag = "..\\sources\\kavroObjectData";

} // namespace

AABB ObjectData::exactBounds(i32 index) {
    const Matrix3x4& w = record(index).worldBox;
    Vector3 centre = w.getColumn(3);
    Vector3 half;
    for (u32 row = 0; row < 3; ++row)
        half[row] = std::fabs(w(row, 0)) + std::fabs(w(row, 1)) + std::fabs(w(row, 2));
    AABB box;
    box.set(centre - half, centre + half);
    box.makeNonDegenerate();
    return box;
}

void ObjectData::computeWorldBounds(i32 index) { bounds(index).setBox(exactBounds(index)); }

namespace {

// A cell's dirty objects are threaded through the objects' links by their handles.
struct DirtyObjectLinks {
    static ObjectHandle*& next(ObjectHandle* h) { return g_objectData.links(h->getIndex()).dirtyNext; }
    static ObjectHandle*& previous(ObjectHandle* h) { return g_objectData.links(h->getIndex()).dirtyPrevious; }
};

IntrusiveList<ObjectHandle, DirtyObjectLinks> dirtyList(ImpCellDirtyObjectList& list) {
    return {list.m_dirtyHead, list.m_dirtyTail};
}

} // namespace

void ObjectData::markBoundsDirty(i32 index) {
    ObjectLinks& l = links(index);
    ImpCell* cell = l.cell;
    if (!cell)
        return;
    ObjectRecord& r = record(index);
    dirtyList(*cell).moveToFront(handle(index), r.has(kObjectInDirtyList));
    r.set(kObjectInDirtyList);
    bounds(index).dueTime = g_currentTime;
    // Only an object placed before takes the temporal path; the other setters set the
    // exact update again after this.
    r.flags = (r.flags & kObjectFirstPlacementPending) ? (r.flags | kObjectExactUpdateDue)
                                                       : (r.flags & ~kObjectExactUpdateDue);
}

void ObjectData::appendDirty(i32 index) {
    dirtyList(*links(index).cell).pushBack(handle(index));
    record(index).set(kObjectInDirtyList);
    bounds(index).dueTime = g_currentTime + kExactBoundsDelay;
}

void ObjectData::unlinkDirty(i32 index) {
    dirtyList(*links(index).cell).unlink(handle(index));
    record(index).clear(kObjectInDirtyList);
}

void ObjectData::processDirtyObjects(ImpCellDirtyObjectList& list) {
    // Nothing counts against the motion counter's limit, so every object due for an
    // exact update gets one.
    *m_motionCounter = 0;
    const f32 now = g_currentTime;
    while (ObjectHandle* h = list.m_dirtyHead) {
        i32 index = h->getIndex();
        if (now < bounds(index).dueTime)
            break;
        dirtyList(list).popFront();
        record(index).clear(kObjectInDirtyList);
        updateBounds(index);
    }
}

void ObjectData::freeMotion(i32 index) {
    ObjectRecord& r = record(index);
    if (!r.has(kObjectHasMotion))
        return;
    ObjectLinks& l = links(index);
    deallocate(l.motion);
    l.motion = nullptr;
    r.clear(kObjectHasMotion);
}

void ObjectData::resetMotion(ObjectMotion& motion, i32 index) {
    motion.factor = kPredictionFactor;
    motion.time = g_currentTime;
    motion.position = getObjectToCellMatrix(index).getColumn(3);
    motion.velocity = Vector3();
}

void ObjectData::updateBounds(i32 index) {
    ObjectLinks& l = links(index);
    ObjectRecord& r = record(index);
    if (!l.cell || !(r.flags & kObjectEffectivelyEnabled))
        return;
    IDatabase* database = l.cell->getDatabase();
    if (!database)
        return;
    r.set(kObjectBoundsExact);

    if (!r.has(kExactPathFlags) && !r.has(kObjectHasMotion)) {
        // Without memory for the motion the object keeps exact bounds.
        l.motion = static_cast<ObjectMotion*>(allocate(sizeof(ObjectMotion), kMotionTag));
        if (l.motion) {
            resetMotion(*l.motion, index);
            r.set(kObjectHasMotion);
        }
    }
    if (r.has(kExactPathFlags) || !r.has(kObjectHasMotion)) {
        computeWorldBounds(index);
        freeMotion(index);
        if (!database->updateObject(index))
            retryPlacement(index);
        r.clear(kObjectFirstPlacementPending);
        return;
    }

    ObjectMotion& motion = *l.motion;
    AABB exact = exactBounds(index);
    ObjectBounds& b = bounds(index);
    AABB stored = b.box();
    bool changed = !stored.contains(exact);
    if (changed) {
        // The prediction factor stays at its start value: nothing in the library would
        // change it.
        Vector3 travel = motion.velocity * motion.factor;
        Vector3 extent = exact.max - exact.min;
        // A travel that is not a number (a sample taken at an invalid matrix) predicts
        // nothing and starts the motion afresh too, rather than making the bounds invalid
        // and taking the object out of its database.
        if (!(lengthSquared(travel) < kMotionResetRatioSquared * lengthSquared(extent))) {
            resetMotion(motion, index);
            stored = exact;
        } else {
            Vector3 centre = (exact.min + exact.max) * 0.5f;
            Vector3 half = (exact.max - exact.min) * 0.5f * kTemporalGrowth;
            stored.set(centre - half, centre + half);
            for (u32 axis = 0; axis < 3; ++axis) {
                if (travel[axis] >= 0.0f || std::isnan(travel[axis]))
                    stored.max[axis] += travel[axis];
                else
                    stored.min[axis] += travel[axis];
            }
        }
        stored.makeNonDegenerate();
        b.setBox(stored);
    }
    appendDirty(index);
    r.set(kObjectExactUpdateDue);
    r.clear(kObjectBoundsExact);
    // An object whose instance was refused before is placed again, changed or not.
    if (changed || !l.firstInstance) {
        database->updateObject(index);
        r.clear(kObjectFirstPlacementPending);
    }
}

// The object is already listed for its next bounds update, or is listed now: its
// placement is tried again then.
void ObjectData::retryPlacement(i32 index) {
    if (!record(index).has(kObjectInDirtyList))
        appendDirty(index);
}

void ObjectData::sampleMotion(i32 index, const Matrix3x4& objectToCell) {
    if (!(record(index).flags & kObjectHasMotion))
        return;
    ObjectMotion& motion = *links(index).motion;
    f32 dt = g_currentTime - motion.time;
    if (dt >= kMotionSampleInterval) {
        Vector3 position = objectToCell.getColumn(3);
        motion.velocity = (position - motion.position) * (1.0f / dt);
        motion.position = position;
        motion.time = g_currentTime;
    }
}

bool ObjectData::intersectsBox(i32 index, const AABB& box) {
    if (record(index).flags & kObjectInDirtyList)
        computeWorldBounds(index);
    const ObjectBounds& b = bounds(index);
    bool contains = true;
    for (u32 axis = 0; axis < 3; ++axis) {
        if (box.max[axis] <= b.min[axis] || box.min[axis] >= b.max[axis])
            return false;
        contains = contains && box.min[axis] <= b.min[axis] && box.max[axis] >= b.max[axis];
    }
    if (contains)
        return true;
    return testOBBOverlapsAABB(getModelMatrix(index), getObjectToCellMatrix(index), box);
}

} // namespace Kavro
