// Splitting a crowded leaf (median split of large leaves, otherwise a surface-area cost
// search over its objects' boxes) and pushing a node's instances down to its children.
#include "kavroDatabase.hpp"

#include "kavroDatabaseObjects.hpp"
#include "kavroQuickSort.hpp"
#include "kavroTempAllocator.hpp"

namespace Kavro {

namespace {

constexpr i32 kMedianSplitAbove = 200;
constexpr i32 kMaxSplitAncestors = 95;
constexpr f32 kSideCountFactor = 1.2f;
constexpr f32 kMaxCostRatio = 0.95f;
constexpr f32 kMinSearchedAxis = 1e-10f;
constexpr f32 kCandidateInset = 0.01f;
// A straddler with this many instances already stays in the parent.
constexpr i32 kStraddlerStays = 8;

constexpr u32 kEventStart = 0;
constexpr u32 kEventEnd = 1;

f32 surfaceArea(const AABB& b) {
    Vector3 e = b.size();
    return 2.0f * (e.x * e.y + e.x * e.z + e.y * e.z);
}

// Walks the parent fields up to the root, which has a count of 0. With the limit of 95, the
// deepest node that may still split has 94 ancestors.
i32 ancestorCount(const DatabaseNode* n) {
    i32 count = 0;
    for (i32 p = Database::record(n).parent(); p != kNoNode; p = Database::record(p).parent())
        ++count;
    return count;
}

// Ties keep the lower axis.
u32 longestAxis(const AABB& b) {
    Vector3 e = b.size();
    u32 axis = e.y > e.x ? 1 : 0;
    return e.z > e[axis] ? 2 : axis;
}

} // namespace

bool Database::chooseSplit(f32& position, u32& axis, f32 factor, const AABB& box, const AABB* boxes, i32 count) {
    if (count < 1)
        return false;
    axis = 0;
    position = box.min.x;
    // A box crossing the candidate plane is counted on both sides, so this caps the straddlers: 12
    // boxes at a factor of 1.2 give a limit of 14, which allows two of them.
    const i32 limit = floorToInt(f32(count) * factor);
    // The unsplit cost is the count times the box's area. A candidate has to come in at or below
    // 95 percent of it, or the leaf is not worth splitting.
    f32 best = kMaxCostRatio * f32(count) * surfaceArea(box);
    bool found = false;

    const i32 events = 2 * count;
    ScratchBlock scratch(size_t(events) * sizeof(SortPair));
    SortPair* pairs = scratch.as<SortPair>();
    if (!pairs)
        return false;
    for (u32 a = 0; a < 3; ++a) {
        f32 length = box.max[a] - box.min[a];
        // Written as a negation so that a NaN length is skipped along with flat axes.
        if (!(length > kMinSearchedAxis))
            continue;
        // Planes within one percent of either face are not considered: on an axis from 0 to 10 a
        // candidate must lie strictly between 0.1 and 9.9.
        f32 lo = box.min[a] + kCandidateInset * length;
        f32 hi = box.max[a] - kCandidateInset * length;
        for (i32 i = 0; i < count; ++i) {
            pairs[2 * i] = {boxes[i].min[a], kEventStart};
            pairs[2 * i + 1] = {boxes[i].max[a], kEventEnd};
        }
        // The sweep below needs the box ends in ascending order, so that two running counts can
        // replace a test of every box per candidate.
        quickSort(pairs, 0, events);

        AABB lower = box;
        AABB upper = box;
        i32 lowerCount = 0;
        i32 upperCount = count;
        for (i32 i = 0; i < events; ++i) {
            // The counts are those of the events before i, not including i itself.
            f32 p = i == events - 1 ? pairs[i].key : 0.5f * pairs[i].key + 0.5f * pairs[i + 1].key;
            if (lo < p && p < hi) {
                // Only this one face of each half varies during the sweep; the other faces stay
                // those of the box.
                lower.max[a] = p;
                upper.min[a] = p;
                if (lowerCount + upperCount <= limit) {
                    f32 cost = surfaceArea(upper) * f32(upperCount) + surfaceArea(lower) * f32(lowerCount);
                    // On equal cost the later candidate wins, across axes too.
                    if (cost <= best) {
                        best = cost;
                        axis = a;
                        position = p;
                        found = true;
                    }
                }
            }
            if (pairs[i].value == kEventStart)
                ++lowerCount;
            else
                --upperCount;
        }
    }
    return found;
}

// Chooses a plane for a crowded leaf and makes its two children, but moves no instances;
// distributeInstances does that afterwards. Leaves that are too small, too deep or not finite are
// left as they are.
void Database::splitNode(DatabaseNode* n) {
    DatabaseNodeRecord& r = record(n);
    if (!n->isLeaf() || r.instanceCount < kCrowdedNodeInstances || ancestorCount(n) >= kMaxSplitAncestors ||
        !isFinite(n->box.min) || !isFinite(n->box.max))
        return;
    u32 axis;
    f32 position;
    if (r.instanceCount > kMedianSplitAbove) {
        axis = longestAxis(n->box);
        // The middle of the box, regardless of where the objects lie. Halving before adding keeps
        // the sum of two large coordinates from overflowing.
        position = 0.5f * n->box.max[axis] + 0.5f * n->box.min[axis];
        r.setAxis(axis);
        r.splitPosition = position;
        // In a box too thin for its coordinates the midpoint rounds to the lower face, and such a
        // plane would divide nothing.
        if (position == n->box.min[axis])
            return;
    } else {
        bool found;
        {
            ScratchBlock scratch(size_t(r.instanceCount) * sizeof(AABB));
            AABB* boxes = scratch.as<AABB>();
            if (!boxes)
                return;
            i32 m = 0;
            for (DatabaseInstance* i = n->instances; i; i = i->nodeNext) {
                // When bounds returns by value, the const reference keeps that temporary alive for
                // the loop body.
                const AABB& b = DatabaseObjects::bounds(i->object);
                // Invalid bounds are left out of the search, so m can be below the instance count,
                // even 0.
                if (b.isValid())
                    boxes[m++] = b;
            }
            found = chooseSplit(position, axis, kSideCountFactor, n->box, boxes, m);
        }
        // With no boxes the search returns before it sets its outputs, so both get defined values
        // here before they are stored in the record.
        if (!found) {
            axis = 0;
            position = n->box.min.x;
        }
        r.setAxis(axis);
        r.splitPosition = position;
        if (!found)
            return;
    }
    // The axis and position must already be in the record, because splitSeparates asks placement,
    // which reads them from there. It comes last as it may walk every instance.
    if (isFinite(position) && n->box.min[axis] <= position && position <= n->box.max[axis] &&
        n->box.min[axis] < n->box.max[axis] && splitSeparates(n)) {
        createNode(n, 0);
        createNode(n, 1);
    }
}

// A split that would leave every instance in n (straddlers that already have their most
// instances, say many objects of one box) is no split: n stays a leaf and becomes clean,
// instead of making two empty children that are deleted and split again at every step.
bool Database::splitSeparates(const DatabaseNode* n) {
    for (const DatabaseInstance* i = n->instances; i; i = i->nodeNext) {
        const u32 sides = placement(i);
        if (sides != kPlacementStays && sides != kPlacementDropped)
            return true;
    }
    return false;
}

void Database::distributeInstances(DatabaseNode* n) {
    if (n->isLeaf())
        return;
    for (DatabaseInstance* i = n->instances; i;) {
        // Read first, because distributing can move the instance to a child's list or remove it.
        DatabaseInstance* next = i->nodeNext;
        distributeInstance(i);
        i = next;
    }
}

u32 Database::placement(const DatabaseInstance* instance) {
    const DatabaseNode* n = instance->node;
    const i32 object = instance->object;
    const AABB& b = DatabaseObjects::bounds(object);
    const DatabaseNodeRecord& r = record(n);
    const u32 a = r.axis();
    const f32 s = r.splitPosition;
    // The plane itself belongs to the lower side. With a split at 5, bounds from 2 to 5 go only to
    // the lower child, while bounds from 5 to 8 go to both.
    bool lower = b.min[a] <= s;
    bool upper = b.max[a] > s;
    if (lower && upper) {
        // Bounds can straddle the plane although the object's world box reaches only one half, so
        // the finer test may spare an instance.
        if (DatabaseObjects::flags(object) & DatabaseObjects::kBoundsExact) {
            AABB lowerHalf = n->box;
            lowerHalf.max[a] = s;
            AABB upperHalf = n->box;
            upperHalf.min[a] = s;
            if (!DatabaseObjects::intersectsBox(object, lowerHalf))
                lower = false;
            if (!DatabaseObjects::intersectsBox(object, upperHalf))
                upper = false;
            if (!lower && !upper) {
                // An object that misses the node is dropped only while it has another instance, so
                // its last one is kept. One that lies in the plane touches both halves without
                // overlapping either, yet overlaps the node, and stays.
                if (!DatabaseObjects::intersectsBox(object, n->box) && objectInstanceCount(object) >= 2)
                    return kPlacementDropped;
                return kPlacementStays;
            }
        }
        // Going to both sides turns one instance into two, so an object with 7 may still reach 8
        // and then stops.
        if (lower && upper && objectInstanceCount(object) >= kStraddlerStays)
            return kPlacementStays;
    }
    // Inverted bounds can match neither side; the result is then 0, which is kPlacementStays.
    return (lower ? kPlacementLower : 0) | (upper ? kPlacementUpper : 0);
}

void Database::distributeInstance(DatabaseInstance* instance) {
    const u32 sides = placement(instance);
    if (sides == kPlacementStays)
        return;
    if (sides == kPlacementDropped) {
        removeInstance(instance);
        return;
    }
    // Kept because the first move takes the instance out of this node, and a failure on the second
    // side has to bring it back.
    DatabaseNode* n = instance->node;
    const DatabaseNodeRecord& r = record(n);
    bool placed = false;
    for (u32 side = 0; side < 2; ++side) {
        if (!(sides & (kPlacementLower << side)))
            continue;
        DatabaseNode* child = r.child[side] != kNoNode ? node(r.child[side]) : createNode(n, side);
        // Without a node or a second instance the object goes back to n, which covers
        // both sides.
        if (!child || (placed && !addInstance(child, instance->object))) {
            moveInstance(n, instance);
            return;
        }
        // The existing instance goes to the first side that applies and only the second side needs
        // a new one, so the object is not left without an instance in between.
        if (!placed)
            moveInstance(child, instance);
        placed = true;
    }
}

} // namespace Kavro
