// The object store's slots, object lifetime, setters and world boxes, and the channel of
// its arrays to the traversal.
#include "kavroObjectData.hpp"

#include "kavroAttachedStreamEnd.hpp"
#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroIDatabase.hpp"
#include "kavroImpCell.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroMatrixMath.hpp"
#include "kavroNewObject.hpp"
#include "kavroUnplacedObjects.hpp"

namespace Kavro {

constinit ObjectData g_objectData;
constinit f32 g_currentTime = 0.0f;
constinit i32 ObjectDataStorage::s_slotLimit = kMaxObjectSlots;

namespace {

// Words of the stream that carries the arrays' descriptors to the accessor.
constexpr u32 kInitStreamWords = 512;
// The free-slot stack grows by its size plus this many entries when full.
constexpr i32 kFreeSlotGrowth = 8;

// c2 . (c0 x c1) of the 3x3 part.
f32 determinant3x3(const Matrix3x4& m) { return dot(m.getColumn(2), cross(m.getColumn(0), m.getColumn(1))); }

bool isFiniteMatrix(const Matrix3x4& m) {
    for (f32 e : m.m)
        if (!isFinite(e))
            return false;
    return true;
}

} // namespace

// Slots.

ObjectDataStorage::~ObjectDataStorage() = default;

i32 ObjectDataStorage::allocateSlot() {
    if (m_freeCount == 0) {
        i32 index = m_slotCount;
        if (index >= s_slotLimit || !resize(m_slotCount + 1))
            return kNoSlot;
        return index;
    }
    i32 index = m_freeSlots[--m_freeCount];
    CameraHistoryBroadcast::resetObjectEntry(index);
    return index;
}

// A slot whose place in the free list cannot be made is not taken again.
void ObjectDataStorage::freeSlot(i32 index) {
    if (m_freeCount == m_freeSlots.capacity() &&
        !m_freeSlots.resize(m_freeSlots.capacity() + m_freeCount + kFreeSlotGrowth))
        return;
    m_freeSlots[m_freeCount++] = index;
}

// All four arrays and every camera's entries grow, or none does (shrinking never fails).
bool ObjectDataStorage::resize(i32 count) {
    const i32 old = m_slotCount;
    if (!m_records.resize(count) || !m_bounds.resize(count) || !m_handles.resize(count) || !m_links.resize(count) ||
        !CameraHistoryBroadcast::resizeObjectEntries(count)) {
        m_records.resize(old);
        m_bounds.resize(old);
        m_handles.resize(old);
        m_links.resize(old);
        CameraHistoryBroadcast::resizeObjectEntries(old);
        return false;
    }
    m_slotCount = count;
    return true;
}

void ObjectDataStorage::renameSlot(i32 index, i32 newIndex) {
    if (ImpCell* cell = g_objectData.getCell(index))
        if (IDatabase* database = cell->getDatabase())
            database->renameObject(index, newIndex);
    HandleAccess::setObjectIndex(*m_handles.get(index), newIndex);
}

void ObjectDataStorage::swapSlots(i32 a, i32 b) {
    // Each rename walks the instance chain still held by the object's own links.
    renameSlot(a, b);
    renameSlot(b, a);
    m_records.swap(a, b);
    m_bounds.swap(a, b);
    m_links.swap(a, b);
    CameraHistoryBroadcast::swapObjectEntries(a, b);
    m_handles.swap(a, b);
}

void ObjectDataStorage::writeSets(DataStreamWriter& writer) {
    m_handles.writeDescriptor(writer);
    m_records.writeDescriptor(writer);
    m_bounds.writeDescriptor(writer);
    m_links.writeDescriptor(writer);
    writer.writePointer(&m_motionCounter);
}

// Channels.

bool ObjectData::init() {
    DataStream* stream = newObject<DataStream>("kavroObjectData", kInitStreamWords);
    if (!stream)
        return false;
    if (!stream->isUsable()) {
        stream->release();
        return false;
    }
    {
        DataStreamWriter writer;
        DataStreamReader reader;
        AttachedStreamEnd writing(writer, stream);
        AttachedStreamEnd reading(reader, stream);
        storage().writeSets(writer);
        writer.flush();
        m_handleSet.read(reader);
        m_recordSet.read(reader);
        m_boundsSet.read(reader);
        m_linkSet.read(reader);
        m_motionCounter = static_cast<u32*>(reader.readPointer());
    }
    stream->release();
    return true;
}

void ObjectData::exit() {
    ObjectDataStorage& s = storage();
    s.m_freeSlots.destroy();
    s.m_freeCount = 0;
    s.m_handles.resize(0);
    s.m_records.resize(0);
    s.m_bounds.resize(0);
    s.m_links.resize(0);
    UnplacedObjects::clear();
    // The holds exist only when init completed.
    if (m_motionCounter) {
        m_handleSet.release();
        m_recordSet.release();
        m_boundsSet.release();
        m_linkSet.release();
    }
    m_motionCounter = nullptr;
}

void ObjectData::writeTraversalSets(DataStreamWriter& writer) {
    storage().m_records.writeDescriptor(writer);
    storage().m_bounds.writeDescriptor(writer);
}

// Lifetime.

void ObjectData::create(i32 index, QZ::Object* object, QZ::Model* model) {
    *storage().m_handles.get(index) = object;
    ObjectRecord& r = record(index);
    r.userPointer = nullptr;
    r.flags = kInitialObjectFlags;
    r.nearCullDistance = 0.0f;
    r.farCullDistance = 0.0f;
    r.tomeObjectIndex = -1;
    ObjectBounds& b = bounds(index);
    b.bitmask = kAllBitmask;
    b.dueTime = 0.0f;
    links(index) = ObjectLinks{nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, kNoTomeID, -1,
                               Matrix3x4::identity(), nullptr, nullptr};
    addLiveObject(kLiveObjects);
    setModel(index, model);
}

void ObjectData::destroy(i32 index) {
    ObjectLinks& l = links(index);
    ObjectRecord& r = record(index);
    if (ImpCell* cell = l.cell) {
        if (r.has(kObjectInDirtyList))
            unlinkDirty(index);
        cell->removeObject(index);
        l.cell = nullptr;
    }
    UnplacedObjects::remove(index);
    removeLiveObject(kLiveObjects);
    freeMotion(index);
    if (QZ::Model* model = l.model) {
        l.model = nullptr;
        HandleAccess::applyRelease(model);
    }
    r.set(kObjectFree);
}

// World box.

ObjectHandle* ObjectData::handle(i32 index) { return HandleAccess::handle(object(index)); }

const Matrix3x4& ObjectData::getModelMatrix(i32 index) { return impModelOf(links(index).model)->getBox(); }

namespace {

// Lane 0 of each row, column 0 of the matrix, with its sign flipped: the same bits as
// negating the column's elements.
AffineRows negateColumn0(const AffineRows& m) {
    const __m128 sign = _mm_castsi128_ps(_mm_set_epi32(0, 0, 0, i32(0x80000000u)));
    return {{_mm_xor_ps(m.row[0], sign), _mm_xor_ps(m.row[1], sign), _mm_xor_ps(m.row[2], sign)}};
}

// W = m x B for the model's box B, column 0 negated when the box is left-handed; returns
// whether it was.
bool worldBoxRows(AffineRows& world, const Matrix3x4& modelBox, const AffineRows& objectToCell) {
    const AffineRows box = AffineRows::load(modelBox);
    // The determinant needs the axes only: it starts before the translation is added.
    AffineRows axes;
    for (u32 i = 0; i < 3; ++i)
        axes.row[i] = affineLinearRow(box, objectToCell.row[i]);
    for (u32 i = 0; i < 3; ++i)
        world.row[i] = affineTranslatedRow(axes.row[i], objectToCell.row[i]);
    Matrix3x4 product;
    axes.store(product);
    // Judged on the product, so that a left-handed model box is stored right-handed too.
    const bool mirrored = determinant3x3(product) < 0.0f;
    if (mirrored)
        world = negateColumn0(world);
    return mirrored;
}

// The world box with column 0 negated back when it was stored mirrored.
AffineRows unmirroredWorldBox(const ObjectRecord& r) {
    const AffineRows world = AffineRows::load(r.worldBox);
    return r.has(kObjectMirrored) ? negateColumn0(world) : world;
}

// Whether objectToCell is exactly the finite matrix recovered from the record's world box.
// Row i of the recovery needs row i of the world box only, so the rows are made one at a
// time and the first that differs ends the test; a moved matrix usually differs in row 0.
bool isFiniteRecovery(const Matrix3x4& objectToCell, const AffineRows& given, const ObjectRecord& r,
                      const Matrix3x4& inverseBox) {
    const AffineRows inverse = AffineRows::load(inverseBox);
    const AffineRows world = unmirroredWorldBox(r);
    for (u32 i = 0; i < 3; ++i)
        if (!equalRowBits(affineProductRow(inverse, world.row[i]), given.row[i]))
            return false;
    // Equal bits: the recovery is finite exactly when the given matrix is.
    return isFiniteMatrix(objectToCell);
}

} // namespace

bool ObjectData::worldBoxFor(Matrix3x4& world, const Matrix3x4& objectToCell, i32 index) {
    AffineRows rows;
    const bool mirrored = worldBoxRows(rows, getModelMatrix(index), AffineRows::load(objectToCell));
    rows.store(world);
    return mirrored;
}

void ObjectData::storeWorldBox(i32 index, const Matrix3x4& world, bool mirrored) {
    ObjectRecord& r = record(index);
    r.assign(kObjectMirrored, mirrored);
    r.worldBox = world;
}

// The inverse model box times the world box: the object-to-cell matrix up to rounding.
Matrix3x4 ObjectData::getObjectToCellMatrix(i32 index) {
    const ObjectLinks& l = links(index);
    Matrix3x4 objectToCell;
    multiplyAffine(AffineRows::load(impModelOf(l.model)->getInverseBox()), unmirroredWorldBox(record(index)))
        .store(objectToCell);
    // A model box with a zero axis has no inverse; the world box then no longer holds
    // the whole matrix, and the copy kept with the links does.
    if (!isFiniteMatrix(objectToCell))
        return l.objectToCell;
    return objectToCell;
}

// Setters.

void ObjectData::setMatrix(i32 index, const Matrix3x4& objectToCell) {
    ObjectRecord& r = record(index);
    if (r.has(kObjectHasMotion))
        sampleMotion(index, objectToCell);
    ObjectLinks& l = links(index);
    // The matrix given last, sent again: the world box was made from it (or found
    // unchanged by it), so the tests below would find no move either; no arithmetic.
    const AffineRows given = AffineRows::load(objectToCell);
    if (equalMatrixBits(given, AffineRows::load(l.objectToCell)))
        return;
    const ImpModel* model = impModelOf(l.model);
    AffineRows world;
    const bool mirrored = worldBoxRows(world, model->getBox(), given);
    // A host that sends its unchanged matrix again rarely matches the matrix recovered
    // from the world box bit for bit; an unchanged world box is no move either. Nor is
    // exactly the matrix getObjectToCellMatrix returns. Where the recovery is not finite
    // that is the links' copy, which differs from this matrix.
    const bool moved =
        (mirrored != r.has(kObjectMirrored) || !equalMatrixBits(world, AffineRows::load(r.worldBox))) &&
        !isFiniteRecovery(objectToCell, given, r, model->getInverseBox());
    l.objectToCell = objectToCell;
    if (!moved)
        return;
    // Only an object in a cell has bounds to keep.
    if (l.cell)
        markBoundsDirty(index);
    r.assign(kObjectMirrored, mirrored);
    world.store(r.worldBox);
}

void ObjectData::setModel(i32 index, QZ::Model* model) {
    ObjectLinks& l = links(index);
    if (l.model == model)
        return;
    Matrix3x4 objectToCell = l.model ? getObjectToCellMatrix(index) : Matrix3x4::identity();
    HandleAccess::applyAddReference(model);
    if (l.model)
        HandleAccess::applyRelease(l.model);
    l.model = model;
    l.objectToCell = objectToCell;
    markBoundsDirty(index);
    record(index).set(kObjectExactUpdateDue);
    Matrix3x4 world;
    bool mirrored = worldBoxFor(world, objectToCell, index);
    storeWorldBox(index, world, mirrored);
}

void ObjectData::setCell(i32 index, ImpCell* cell) {
    ObjectLinks& l = links(index);
    ImpCell* old = l.cell;
    if (old == cell)
        return;
    ObjectRecord& r = record(index);
    if (old && (r.flags & kObjectInDirtyList))
        unlinkDirty(index);
    l.cell = cell;
    if (old)
        old->removeObject(index);
    if (cell) {
        cell->addObject(index);
        cell->updateObject(index, r.has(kObjectEffectivelyEnabled));
    }
    markBoundsDirty(index);
    r.set(kObjectExactUpdateDue);
}

void ObjectData::setEnabled(i32 index, bool enabled) {
    ObjectRecord& r = record(index);
    r.assign(kObjectEnabled, enabled);
    setEffectiveEnabled(index, enabled);
}

void ObjectData::setEffectiveEnabled(i32 index, bool enabled) {
    ObjectRecord& r = record(index);
    if (r.has(kObjectEffectivelyEnabled) == enabled)
        return;
    r.flags ^= kObjectEffectivelyEnabled;
    if (ImpCell* cell = links(index).cell)
        cell->updateObject(index, enabled);
    markBoundsDirty(index);
    if (enabled)
        r.set(kObjectExactUpdateDue);
}

void ObjectData::setAlwaysVisible(i32 index, bool alwaysVisible) {
    ObjectRecord& r = record(index);
    if (r.has(kObjectAlwaysVisible) == alwaysVisible)
        return;
    r.flags ^= kObjectAlwaysVisible;
    if (ImpCell* cell = links(index).cell)
        cell->updateObject(index, r.has(kObjectEffectivelyEnabled));
    markBoundsDirty(index);
    if (r.has(kObjectEffectivelyEnabled))
        r.set(kObjectExactUpdateDue);
    updatePrecompLink(index);
}

void ObjectData::setOccluder(i32 index, bool occluder) {
    ObjectRecord& r = record(index);
    r.assign(kObjectOccluder, occluder);
}

void ObjectData::setRenderCost(i32 index, u32 cost) {
    if (cost > kHighestRenderCost)
        return;
    ObjectRecord& r = record(index);
    r.flags = (r.flags & ~kRenderCostMask) | (cost << kRenderCostShift);
}

void ObjectData::setUserPointer(i32 index, void* pointer) { record(index).userPointer = pointer; }

void ObjectData::setCullDistance(i32 index, f32 nearDistance, f32 farDistance) {
    ObjectRecord& r = record(index);
    // The traversal compares squared distances, so a negative near distance would cull
    // the objects nearer than its magnitude.
    r.nearCullDistance = nearDistance < 0.0f ? 0.0f : nearDistance;
    r.farCullDistance = farDistance;
    bool off = nearDistance == 0.0f && farDistance == 0.0f;
    r.flags = off ? (r.flags & ~kObjectDistanceTest) : (r.flags | kObjectDistanceTest);
}

void ObjectData::setBitmask(i32 index, u32 mask) { bounds(index).bitmask = mask; }

void ObjectData::setTomeID(i32 index, u32 id) {
    ObjectLinks& l = links(index);
    if (l.tomeID == id)
        return;
    l.tomeID = id;
    updatePrecompLink(index);
}

void ObjectData::updatePrecompLink(i32 index) {
    ImpCell* cell = links(index).cell;
    if (cell && cell->getPrecompWrapper().hasTome())
        cell->getPrecompWrapper().addObject(index);
}

} // namespace Kavro
