// The worker side of the API command records: one case per command id, each reading
// exactly the payload its writer sends.
#include "kavroAPICommands.hpp"

#include "kavroAPIWorker.hpp"
#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroFloatBits.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCamera.hpp"
#include "kavroImpCell.hpp"
#include "kavroObjectData.hpp"

#include <cstring>

namespace Kavro {

namespace {

// Reads the payload of one record; every read consumes its words.
class RecordReader {
public:
    // Holds no position of its own: each read advances the stream it refers to, so calls must
    // follow the payload's field order exactly.
    explicit RecordReader(DataStreamReader& reader) : m_reader(reader) {}

    u32 word() { return m_reader.readWord(); }
    // The word carries the float's bit pattern, not a number to convert: 0x3F800000 reads as 1.0.
    f32 floatWord() { return floatFromBits(m_reader.readWord()); }
    void words(void* dst, u32 count) { m_reader.readWords(dst, count); }
    template <class T>
    T* pointer() {
        return static_cast<T*>(m_reader.readPointer());
    }
    // The object index held by a handle, read when the record is applied; kNoSlot for an
    // object that got no slot, whose commands are read and dropped.
    i32 objectIndex() { return pointer<ObjectHandle>()->getIndex(); }

    Matrix3x4 matrix() {
        Matrix3x4 m;
        words(m.m, kMatrix3x4Elements);
        return m;
    }
    Frustum frustum() {
        Frustum f;
        // The struct's memory layout is the wire layout: its size over 4 gives the 7 words the
        // writer sends. A member added to Frustum therefore changes the record, and writer and
        // reader must change together.
        words(&f, u32(sizeof(Frustum) / sizeof(u32)));
        return f;
    }
    Vector3 vector3() {
        Vector3 v;
        words(&v, 3);
        return v;
    }
    // A count and that many planes. The writers send at most kMaxCullPlanes; whatever
    // the count, only that many are kept.
    i32 planes(Vector4 (&out)[kMaxCullPlanes]) {
        const i32 count = i32(word());
        // The loop runs to the sent count, not to the kept one, because the planes beyond the
        // limit must still leave the stream. With 40 planes, 160 words are read, the first 32
        // planes are stored and 32 is returned; stopping early would make the caller take a
        // plane's float for the space word.
        for (i32 i = 0; i < count; ++i) {
            Vector4 plane;
            words(&plane, 4);
            if (i < kMaxCullPlanes)
                out[i] = plane;
        }
        return count < kMaxCullPlanes ? count : kMaxCullPlanes;
    }

private:
    DataStreamReader& m_reader;
};

// From here on the worker waits for the request's traversal before its next command.
void resolveVisibility(RecordReader& in, APIWorkerContext& context) {
    ImpCamera::resolveVisibility(in.pointer<ImpCamera>(), context);
    context.pendingRequests = 1;
}

void answerFinish(APIWorkerContext& context) {
    // The reply word is written first and then flushed, so that it goes out now and does not wait
    // for later replies.
    context.replies.write(0);
    context.replies.flush();
}

void setCullPlanes(RecordReader& in) {
    ImpCamera* camera = in.pointer<ImpCamera>();
    Vector4 planes[kMaxCullPlanes];
    // Read in its own statement, before the call below reads the space word. C++ leaves the
    // evaluation order of arguments open, so two reads inside one call could take the stream's
    // words in the wrong order.
    const i32 count = in.planes(planes);
    camera->setCullPlanes(planes, count, i32(in.word()));
}

void setFrustumAndCullPlanes(RecordReader& in) {
    ImpCamera* camera = in.pointer<ImpCamera>();
    const Frustum frustum = in.frustum();
    Vector4 planes[kMaxCullPlanes];
    const i32 count = in.planes(planes);
    camera->setFrustumAndCullPlanes(frustum, planes, count, i32(in.word()));
}

void setTilingScenario(RecordReader& in) {
    ImpCamera* camera = in.pointer<ImpCamera>();
    const i32 count = i32(in.word());
    Tile tiles[kMaxTiles];
    // As with planes, surplus tiles are read and dropped: 20 tiles consume 80 words and the first
    // 16 are kept, which leaves the stream at the next record's id.
    for (i32 i = 0; i < count; ++i) {
        Tile tile;
        // The wire order is bottom, top, left, right, which is not the order of the struct's own
        // words, so a tile is filled field by field and not with one block read.
        tile.bottom = i32(in.word());
        tile.top = i32(in.word());
        tile.left = i32(in.word());
        tile.right = i32(in.word());
        if (i < kMaxTiles)
            tiles[i] = tile;
    }
    camera->setTilingScenario(tiles, count < kMaxTiles ? count : kMaxTiles);
}

void setObjectProperty(RecordReader& in) {
    const i32 index = in.objectIndex();
    // Both remaining words are read before the index is tested. Returning sooner would leave them
    // in the stream, where they would be taken for the next command id. The other handle commands
    // keep the same order.
    const u32 property = in.word();
    const bool value = in.word() != 0;
    if (index == kNoSlot)
        return;
    switch (property) {
    case QZ::Object::ENABLED:
        g_objectData.setEnabled(index, value);
        break;
    case QZ::Object::ALWAYS_VISIBLE:
        g_objectData.setAlwaysVisible(index, value);
        break;
    case QZ::Object::OCCLUDER:
        g_objectData.setOccluder(index, value);
        break;
    // An unknown property changes nothing, and its payload has already been consumed.
    default:
        break;
    }
}

void applyRenderCost(RecordReader& in) {
    const i32 index = in.objectIndex();
    const u32 cost = in.word();
    if (index != kNoSlot)
        g_objectData.setRenderCost(index, cost);
}

void setUserPointer(RecordReader& in) {
    // The record may name any reference-counted object, so the index is asked through
    // HandleAccess, and a negative answer drops the pointer.
    QZ::ReferenceCount* object = in.pointer<QZ::ReferenceCount>();
    void* pointer = in.pointer<void>();
    // Only an Object has an index; the pointer means nothing to other handles.
    if (HandleAccess::objectIndex(object) >= 0)
        g_objectData.setUserPointer(HandleAccess::objectIndex(object), pointer);
}

void setCullDistance(RecordReader& in) {
    const i32 index = in.objectIndex();
    const f32 nearDistance = in.floatWord();
    const f32 farDistance = in.floatWord();
    if (index != kNoSlot)
        g_objectData.setCullDistance(index, nearDistance, farDistance);
}

void applyObjectBitmask(RecordReader& in) {
    const i32 index = in.objectIndex();
    const u32 mask = in.word();
    if (index == kNoSlot)
        return;
    // The mask lives in two places, the object data and the cameras' history, and both must be
    // updated for each change.
    g_objectData.setBitmask(index, mask);
    CameraHistoryBroadcast::updateObjectBitmask(index, mask);
}

// The public Object was built by Object::create; the worker gives it its slot.
void createObject(RecordReader& in) {
    // The Model comes first in the payload, then the Object. Later records find the object through
    // the index in its handle, so this record has to be applied before they can take effect.
    QZ::Model* model = in.pointer<QZ::Model>();
    QZ::Object* object = in.pointer<QZ::Object>();
    HandleAccess::handle(object)->create(object, model);
}

// Placement new needs suitably aligned storage; an ImpCell with a stricter alignment than this
// would be constructed at a misaligned address.
static_assert(alignof(ImpCell) <= kEmbeddedAlignment, "the ImpCell follows its Cell at that alignment");

// Constructs in storage that already exists behind the Cell; nothing is allocated here.
void createCell(RecordReader& in) { new (impCellOf(in.pointer<QZ::Cell>())) ImpCell(); }

// An object's new cell also matches it against the cell's precomputed data.
void setObjectCell(i32 index, QZ::Cell* cell) {
    // A null cell is passed on as null without going through impCellOf. The cell is set before the
    // link is updated, since the link is matched against the new cell.
    g_objectData.setCell(index, cell ? impCellOf(cell) : nullptr);
    g_objectData.updatePrecompLink(index);
}

void createModel(RecordReader& in) {
    const Matrix3x4 box = in.matrix();
    new (impModelStorage(in.pointer<QZ::Model>())) ImpOBBModel(box);
}

void storeTimingWords(RecordReader& in, APIWorkerContext& context) {
    context.timingWords[0] = in.word();
    context.timingWords[1] = in.word();
    // The counter is read right after the two words arrive, pairing them with the worker's own
    // time.
    context.timingCycles = System::readCycleCounter();
}

} // namespace

void applyObjectMatrix(const u32* payload) {
    // The payload is read in place and the stream does not move: the caller makes all the words
    // available beforehand and consumes them afterwards. With 64-bit pointers the handle takes 2
    // words, the matrix starts at payload + 2 and the whole is 14 words.
    const i32 index = static_cast<ObjectHandle*>(DataStreamReader::pointerAt(payload))->getIndex();
    Matrix3x4 matrix;
    std::memcpy(matrix.m, payload + kPointerWords, sizeof(matrix.m));
    if (index != kNoSlot)
        g_objectData.setMatrix(index, matrix);
}

namespace {

// Every record but the matrix record, whose few words need none of the stack this takes.
[[gnu::noinline]] bool applyOtherCommand(u32 id, APIWorkerContext& context) {
    RecordReader in(context.commands);
    switch (id) {
    case kCommandResolveVisibility:
        resolveVisibility(in, context);
        break;
    // The one id that yields false and so ends the worker's loop; it has no payload to read.
    case kCommandExit:
        return false;
    case kCommandSetCameraProperties: {
        ImpCamera* camera = in.pointer<ImpCamera>();
        camera->setProperties(in.word());
        break;
    }
    case kCommandSetCameraBitmask: {
        ImpCamera* camera = in.pointer<ImpCamera>();
        camera->setBitmask(in.word());
        break;
    }
    case kCommandSetCameraCell: {
        ImpCamera* camera = in.pointer<ImpCamera>();
        camera->setCell(in.pointer<QZ::Cell>());
        break;
    }
    case kCommandSetFrustum: {
        ImpCamera* camera = in.pointer<ImpCamera>();
        camera->setFrustum(in.frustum());
        break;
    }
    case kCommandSetCullPlanes:
        setCullPlanes(in);
        break;
    case kCommandSetFrustumAndCullPlanes:
        setFrustumAndCullPlanes(in);
        break;
    // Both ids carry the same payload, so the corners are read once, min before max, and the id
    // then picks the setter.
    case kCommandSetCullBox:
    case kCommandSetCullVolumeBox: {
        ImpCamera* camera = in.pointer<ImpCamera>();
        const Vector3 min = in.vector3();
        const Vector3 max = in.vector3();
        if (id == kCommandSetCullBox)
            camera->setCullBox(min, max);
        else
            camera->setCullVolumeBox(min, max);
        break;
    }
    case kCommandSetCullVolumeSphere: {
        ImpCamera* camera = in.pointer<ImpCamera>();
        const Vector3 centre = in.vector3();
        camera->setCullVolumeSphere(centre, in.floatWord());
        break;
    }
    case kCommandSetTilingScenario:
        setTilingScenario(in);
        break;
    case kCommandSetObjectCell: {
        const i32 index = in.objectIndex();
        QZ::Cell* cell = in.pointer<QZ::Cell>();
        if (index != kNoSlot)
            setObjectCell(index, cell);
        break;
    }
    case kCommandSetObjectModel: {
        const i32 index = in.objectIndex();
        QZ::Model* model = in.pointer<QZ::Model>();
        if (index != kNoSlot)
            g_objectData.setModel(index, model);
        break;
    }
    case kCommandSetObjectProperty:
        setObjectProperty(in);
        break;
    case kCommandSetObjectRenderCost:
        applyRenderCost(in);
        break;
    case kCommandSetCameraToCellMatrix: {
        ImpCamera* camera = in.pointer<ImpCamera>();
        camera->setCameraToCellMatrix(in.matrix());
        break;
    }
    case kCommandSetCellMatrix: {
        // This record holds the ImpCell itself, so no impCellOf is applied, unlike the object cell
        // record, which holds the public Cell.
        ImpCell* cell = in.pointer<ImpCell>();
        cell->setMatrix(in.matrix());
        break;
    }
    case kCommandFinish:
        answerFinish(context);
        break;
    case kCommandRelease:
        // Reference changes travel in the same stream as the other commands, so a release is
        // applied after the records written ahead of it.
        HandleAccess::applyRelease(in.pointer<QZ::ReferenceCount>());
        break;
    case kCommandAddReference:
        HandleAccess::applyAddReference(in.pointer<QZ::ReferenceCount>());
        break;
    case kCommandSetUserPointer:
        setUserPointer(in);
        break;
    case kCommandSetCullDistance:
        setCullDistance(in);
        break;
    case kCommandSetObjectBitmask:
        applyObjectBitmask(in);
        break;
    case kCommandCreateObject:
        createObject(in);
        break;
    case kCommandCreateCell:
        createCell(in);
        break;
    // Both kinds are built alike here, as an ImpOBBModel from the 12 floats sent.
    case kCommandCreateModel:
    case kCommandCreateFittedModel:
        createModel(in);
        break;
    case kCommandTimingWords:
        storeTimingWords(in, context);
        break;
    case kCommandPair33:
        // Sent by no call, with no operation named for it: read and dropped.
        in.word();
        in.word();
        break;
    case kCommandSetTomeID: {
        const i32 index = in.objectIndex();
        const u32 id = in.word();
        if (index != kNoSlot)
            g_objectData.setTomeID(index, id);
        break;
    }
    case kCommandSetTome: {
        ImpCell* cell = in.pointer<ImpCell>();
        cell->setTome(in.pointer<const Tome>());
        break;
    }
    default:
        // Ids without a payload (13, 18, 21, above 35) are skipped by the worker loop;
        // the matrix record never comes here.
        break;
    }
    return true;
}

} // namespace

bool applyAPICommand(u32 id, APIWorkerContext& context) {
    if (id != kCommandSetObjectToCellMatrix)
        return applyOtherCommand(id, context);
    // The record engines send most, read in one piece.
    DataStreamReader& commands = context.commands;
    // Makes the whole payload readable in one piece, which the direct pointer below relies on.
    commands.ensure(kObjectMatrixPayloadWords);
    applyObjectMatrix(commands.currentReadPointer());
    // Consumed only after the matrix is applied, because the payload pointer still refers to the
    // stream's buffer until then. The words are consumed even when the object has no slot.
    commands.consume(kObjectMatrixPayloadWords);
    return true;
}

} // namespace Kavro
