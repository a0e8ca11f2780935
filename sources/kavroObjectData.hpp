// The object store: one slot per live Object in parallel paged arrays indexed by a dense
// object index, the setters the API worker applies, the objects' world boxes and bounds,
// and the arrays' channel to the traversal. API worker thread only.
#pragma once

#include "kavroAABB.hpp"
#include "kavroArray.hpp"
#include "kavroFastData.hpp"
#include "kavroMatrix3x4.hpp"

namespace Kavro {

class DataStreamReader;
class DataStreamWriter;
class ImpCell;
struct ImpCellDirtyObjectList;
class ObjectHandle;
struct DatabaseInstance;

namespace QZ {
class Model;
class Object;
} // namespace QZ

// Object index meaning "none".
inline constexpr i32 kNoObject = -1;
inline constexpr u32 kNoTomeID = 0xFFFFFFFFu;
inline constexpr u32 kAllBitmask = 0xFFFFFFFFu;

// Bits of ObjectRecord::flags.
enum ObjectFlag : u32 {
    kObjectOccluder = 0x10,
    kObjectAlwaysVisible = 0x20,
    kObjectDistanceTest = 0x40,
    kObjectMirrored = 0x80,
    kObjectInDirtyList = 0x200,
    kObjectFirstPlacementPending = 0x400,
    kObjectExactUpdateDue = 0x800,
    kObjectEffectivelyEnabled = 0x1000,
    kObjectEnabled = 0x2000,
    kObjectBoundsExact = 0x4000,
    kObjectFree = 0x10000,
    kObjectHasMotion = 0x20000,
    // On the list of objects the database could not place (UnplacedObjects).
    kObjectUnplaced = 0x40000,
};

inline constexpr u32 kRenderCostShift = 24;
inline constexpr u32 kRenderCostMask = 0x3u << kRenderCostShift;
inline constexpr u32 kHighestRenderCost = 2;
inline constexpr u32 kDefaultRenderCost = 1;

// The flags of a newly created object.
inline constexpr u32 kInitialObjectFlags = (kDefaultRenderCost << kRenderCostShift) | kObjectOccluder |
                                           kObjectFirstPlacementPending | kObjectExactUpdateDue |
                                           kObjectEffectivelyEnabled | kObjectEnabled | kObjectBoundsExact;
static_assert(kInitialObjectFlags == 0x01007C10u);

// Per object, what the traversal reads besides the bounds.
struct ObjectRecord {
    // The host's value, reported with the object when it is visible.
    void* userPointer = nullptr;
    u32 flags = 0;
    // With kObjectDistanceTest the object is shown only between the two distances.
    f32 nearCullDistance = 0.0f;
    f32 farCullDistance = 0.0f;
    // The oriented box in cell space (axes scaled by the half-extents, centre in column
    // 3), always right-handed: column 0 is stored negated when kObjectMirrored is set.
    Matrix3x4 worldBox = Matrix3x4::identity();
    // The object's index in its cell's precomputed data, -1 when none.
    i32 tomeObjectIndex = -1;

    // Any of the bits of flag.
    bool has(u32 flag) const { return (flags & flag) != 0; }
    void set(u32 flag) { flags |= flag; }
    void clear(u32 flag) { flags &= ~flag; }
    void assign(u32 flag, bool on) { on ? set(flag) : clear(flag); }
};

// Per object, the box the database sorts it by and the traversal tests first, with the
// object's bitmask and the due time of its next bounds update in the box's spare words.
struct ObjectBounds {
    Vector3 min;
    u32 bitmask = 0;
    Vector3 max;
    // Seconds on the clock of g_currentTime.
    f32 dueTime = 0.0f;

    AABB box() const {
        AABB b;
        b.set(min, max);
        return b;
    }
    void setBox(const AABB& b) {
        min = b.min;
        max = b.max;
    }
};
static_assert(sizeof(ObjectBounds) == sizeof(AABB));

// A moving object's last velocity sample.
struct ObjectMotion {
    f32 factor;
    f32 time;
    Vector3 position;
    Vector3 velocity;
};

// Per object, what only the worker reads.
struct ObjectLinks {
    // The public model; its ImpModel's box matrix B is the object's box in object space.
    QZ::Model* model;
    // The ImpCell of the object's cell, null when in none.
    ImpCell* cell;
    DatabaseInstance* firstInstance;
    ObjectHandle* dirtyPrevious;
    ObjectHandle* dirtyNext;
    ObjectMotion* motion;
    u32 tomeID;
    // Position in the cell's list of objects its precomputed data does not know, -1 when
    // not listed.
    i32 unmatchedIndex;
    // The object-to-cell matrix last given. The world box determines it only when the
    // model's box is invertible; this copy stands in when it is not.
    Matrix3x4 objectToCell;
    // The neighbours on the list of unplaced objects, while kObjectUnplaced is set.
    ObjectHandle* unplacedPrevious;
    ObjectHandle* unplacedNext;
};

// The slot index of an object that got none.
inline constexpr i32 kNoSlot = -1;

// Object slots a request can address (the traversal's 20-bit references).
inline constexpr i32 kMaxObjectSlots = kFastDataMaxSharedElements;

// The arrays of the store (g_objectDataStorage) and their slot bookkeeping.
class ObjectDataStorage {
public:
    constexpr ObjectDataStorage() = default;
    ~ObjectDataStorage();
    ObjectDataStorage(const ObjectDataStorage&) = delete;
    ObjectDataStorage& operator=(const ObjectDataStorage&) = delete;

    // The last freed index (every camera's entry for it reset), or a new slot at the end;
    // -1 when no slot can be made (kMaxObjectSlots reached, or the host refused memory).
    i32 allocateSlot();
    void freeSlot(i32 index);
    // Sets the slot count and sizes the four arrays and every camera's object entries;
    // false, with the count as it was, when the host refuses memory.
    bool resize(i32 count);
    // Exchanges the slots of two live objects, renaming them in their databases.
    void swapSlots(i32 a, i32 b);
    // Descriptors of the handle, record, bounds and link arrays, then the motion
    // counter's address.
    void writeSets(DataStreamWriter& writer);

    i32 slotCount() const { return m_slotCount; }
    i32 freeSlotCount() const { return m_freeCount; }

    // kMaxObjectSlots; lower only in tests.
    static i32 s_slotLimit;

private:
    friend class ObjectData;

    // Gives the object in slot index the index newIndex, in its handle, its public index
    // word and its cell's database.
    void renameSlot(i32 index, i32 newIndex);

    i32 m_slotCount = 0;
    // Per slot the public Object, whose handle names the slot.
    FastData<QZ::Object*> m_handles;
    FastData<ObjectRecord> m_records;
    FastData<ObjectBounds> m_bounds;
    FastData<ObjectLinks> m_links;
    Array<i32> m_freeSlots;
    i32 m_freeCount = 0;
    u32 m_motionCounter = 0;
};

// The worker's accessor of the store (g_objectData) and every object operation, each
// taking the object index first.
class ObjectData {
public:
    constexpr ObjectData() = default;
    ObjectData(const ObjectData&) = delete;
    ObjectData& operator=(const ObjectData&) = delete;

    // Takes the store's four arrays over a local stream, with a hold on each.
    // False when the host refused the stream it needs.
    bool init();
    // Empties the store's arrays and drops the holds.
    void exit();
    // The record array's descriptor, then the bounds array's.
    void writeTraversalSets(DataStreamWriter& writer);

    void create(i32 index, QZ::Object* object, QZ::Model* model);
    void destroy(i32 index);

    void setMatrix(i32 index, const Matrix3x4& objectToCell);
    void setModel(i32 index, QZ::Model* model);
    void setCell(i32 index, ImpCell* cell);
    void setEnabled(i32 index, bool enabled);
    void setEffectiveEnabled(i32 index, bool enabled);
    void setAlwaysVisible(i32 index, bool alwaysVisible);
    void setOccluder(i32 index, bool occluder);
    // Costs above kHighestRenderCost are ignored.
    void setRenderCost(i32 index, u32 cost);
    void setUserPointer(i32 index, void* pointer);
    void setCullDistance(i32 index, f32 nearDistance, f32 farDistance);
    void setBitmask(i32 index, u32 mask);
    void setTomeID(i32 index, u32 id);
    void updatePrecompLink(i32 index);

    // The object-to-cell matrix, recovered from the world box.
    Matrix3x4 getObjectToCellMatrix(i32 index);

    // Bounds updates and motion.
    void markBoundsDirty(i32 index);
    void unlinkDirty(i32 index);
    void processDirtyObjects(ImpCellDirtyObjectList& list);
    void updateBounds(i32 index);
    // After the database refused the object an instance: it comes round again.
    void retryPlacement(i32 index);
    void sampleMotion(i32 index, const Matrix3x4& objectToCell);
    void computeWorldBounds(i32 index);
    bool intersectsBox(i32 index, const AABB& box);

    // Element access to the live arrays.
    ObjectRecord& record(i32 index) { return *storage().m_records.get(index); }
    ObjectBounds& bounds(i32 index) { return *storage().m_bounds.get(index); }
    ObjectLinks& links(i32 index) { return *storage().m_links.get(index); }
    QZ::Object* object(i32 index) { return *storage().m_handles.get(index); }
    ObjectHandle* handle(i32 index);

    ImpCell* getCell(i32 index) { return links(index).cell; }
    const Matrix3x4& getModelMatrix(i32 index);
    u32 getTomeID(i32 index) { return links(index).tomeID; }
    i32 getTomeObjectIndex(i32 index) { return record(index).tomeObjectIndex; }
    void setTomeObjectIndex(i32 index, i32 tomeIndex) { record(index).tomeObjectIndex = tomeIndex; }
    i32 getUnmatchedIndex(i32 index) { return links(index).unmatchedIndex; }
    void setUnmatchedIndex(i32 index, i32 position) { links(index).unmatchedIndex = position; }
    DatabaseInstance* getFirstInstance(i32 index) { return links(index).firstInstance; }
    void setFirstInstance(i32 index, DatabaseInstance* instance) { links(index).firstInstance = instance; }

private:
    static ObjectDataStorage& storage();

    // W = m x B for the model's box B, column 0 negated when the box is left-handed;
    // returns whether it was.
    bool worldBoxFor(Matrix3x4& world, const Matrix3x4& objectToCell, i32 index);
    void storeWorldBox(i32 index, const Matrix3x4& world, bool mirrored);
    void appendDirty(i32 index);
    void freeMotion(i32 index);
    void resetMotion(ObjectMotion& motion, i32 index);
    AABB exactBounds(i32 index);

    FastDataSet<QZ::Object*> m_handleSet;
    FastDataSet<ObjectRecord> m_recordSet;
    FastDataSet<ObjectBounds> m_boundsSet;
    FastDataSet<ObjectLinks> m_linkSet;
    u32* m_motionCounter = nullptr;
};

extern ObjectDataStorage g_objectDataStorage;
extern ObjectData g_objectData;
// Seconds of the request being packed: the clock of every due time and motion sample.
extern f32 g_currentTime;

inline ObjectDataStorage& ObjectData::storage() { return g_objectDataStorage; }

} // namespace Kavro
