// The camera's lifecycle, the camera list and the history upkeep broadcast over it.
#include "kavroImpCamera.hpp"

#include "kavroAttachedStreamEnd.hpp"
#include "kavroCameraProjection.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroDatabase.hpp"
#include "kavroIntrusiveList.hpp"
#include "kavroLibrarySettings.hpp"
#include "kavroLiveCounters.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectData.hpp"
#include "kavroSharedCameraData.hpp"

namespace Kavro {

namespace {

constexpr const char* kImpCameraTag = "ImpCamera";
constexpr const char* kQueryTag = "ImpCamera m_query";

DataStream* newStream(u32 words, const char* tag) {
    DataStream* stream = newObject<DataStream>(tag, words);
    // A stream without its ring would block its writer for ever.
    if (stream && stream->capacity() == 0) {
        deleteObject(stream);
        return nullptr;
    }
    return stream;
}

} // namespace

constinit ImpCamera* ImpCamera::s_cameraList = nullptr;

ImpCamera::ImpCamera() {
    setIdentity(m_projection);
    m_secondProjection = m_projection;
}

ImpCamera* ImpCamera::create() {
    ImpCamera* camera = newObject<ImpCamera>(kImpCameraTag);
    if (!camera)
        return nullptr;
    if (!camera->createParts()) {
        deleteObject(camera);
        return nullptr;
    }
    camera->m_flags |= kCameraConstructed;
    camera->linkFirst();
    if (!camera->m_history.resizeNodeEntries(Database::getLiveNodeCount()) ||
        !camera->m_history.resizeObjectEntries(g_objectDataStorage.slotCount()) || !startSharedCameraData()) {
        destroy(camera);
        return nullptr;
    }
    camera->setDepthRange(kInitialDepthNear, kInitialDepthFar, g_depthOffsetConstant.load(std::memory_order_relaxed));
    return camera;
}

bool ImpCamera::createParts() {
    m_query = newObject<VisibilityQuery>(kQueryTag);
    m_commanderInitStream = newStream(kCommanderInitStreamWords, "ImpCamera m_commanderInitStream");
    m_results = newStream(kResultsStreamWords, "ImpCamera m_results");
    m_queryDataStream = newStream(kQueryDataStreamWords, "ImpCamera m_queryDataStream");
    m_queryDataStream2 = newStream(kQueryDataStream2Words, "ImpCamera m_queryDataStream2");
    if (!m_query || !m_commanderInitStream || !m_results || !m_queryDataStream || !m_queryDataStream2 ||
        m_timingStream.capacity() == 0)
        return false;
    // The traversal writes the carry stream from now on; it starts holding one 0.
    {
        DataStreamWriter writer;
        AttachedStreamEnd attached(writer, m_queryDataStream2);
        writer.write(0);
    }
    m_queryDataStream2->releaseWriterThread();
    return true;
}

void ImpCamera::releaseParts() {
    deleteObject(m_query);
    m_query = nullptr;
    deleteObject(m_commanderInitStream);
    deleteObject(m_queryDataStream);
    deleteObject(m_queryDataStream2);
    // Commanders that still owe this camera results hold the results stream.
    if (m_results)
        m_results->release();
    m_commanderInitStream = m_queryDataStream = m_queryDataStream2 = m_results = nullptr;
}

void ImpCamera::destroy(ImpCamera* camera) { deleteObject(camera); }

void ImpCamera::destroyAll() {
    while (s_cameraList)
        destroy(s_cameraList);
}

ImpCamera::~ImpCamera() {
    if (m_flags & kCameraConstructed) {
        // A camera is destroyed only once no cell holds it (a cell holds a reference on each
        // camera in it), so there is no cell left to leave; moving out here would take a
        // reference on a camera already being destroyed.
        m_cell = nullptr;
        unlink();
        if (!s_cameraList)
            endSharedCameraData();
    }
    releaseParts();
    m_history.destroy();
    clearStatisticsSamples();
}

// The camera list's links, for the list helper.
struct ImpCamera::ListLinks {
    static ImpCamera*& next(ImpCamera* c) { return c->m_next; }
    static ImpCamera*& previous(ImpCamera* c) { return c->m_previous; }
};

void ImpCamera::linkFirst() {
    IntrusiveList<ImpCamera, ListLinks>(s_cameraList).pushFront(this);
    addLiveObject(kLiveCameras);
}

void ImpCamera::unlink() {
    IntrusiveList<ImpCamera, ListLinks>(s_cameraList).unlink(this);
    removeLiveObject(kLiveCameras);
}

// --- history upkeep on every camera ----------------------------------------------------

void ImpCamera::resetObjectEntry(i32 slot) {
    forEachCamera([=](ImpCamera& c) { c.m_history.resetObjectEntry(slot); });
}
void ImpCamera::swapObjectEntries(i32 a, i32 b) {
    forEachCamera([=](ImpCamera& c) { c.m_history.swapObjectEntries(a, b); });
}
bool ImpCamera::resizeObjectEntries(i32 count) {
    bool all = true;
    forEachCamera([&](ImpCamera& c) { all = c.m_history.resizeObjectEntries(count) && all; });
    return all;
}
void ImpCamera::updateObjectBitmask(i32 slot, u32 objectMask) {
    forEachCamera([=](ImpCamera& c) { c.m_history.updateBitmaskHidden(slot, objectMask, c.m_bitmask); });
}
void ImpCamera::resetNodeEntry(i32 node) {
    forEachCamera([=](ImpCamera& c) { c.m_history.resetNodeEntry(node); });
}
void ImpCamera::swapNodeEntries(i32 a, i32 b) {
    forEachCamera([=](ImpCamera& c) { c.m_history.swapNodeEntries(a, b); });
}
bool ImpCamera::resizeNodeEntries(i32 count) {
    bool all = true;
    forEachCamera([&](ImpCamera& c) { all = c.m_history.resizeNodeEntries(count) && all; });
    return all;
}

} // namespace Kavro
