// The precomputed-data modes of the traversal: the bound data as the whole answer, or as a
// filter in front of the occlusion-culling walk, through one query object kept between
// requests. Every failure (no memory, a query error) leaves objects visible.
#include "kavroTraversal.hpp"

#include "kavroCameraObjectEntry.hpp"
#include "kavroCameraTransform.hpp"
#include "kavroCommandWriting.hpp"
#include "kavroObjectData.hpp"
#include "kavroPrecompQueryData.hpp"
#include "kavroQuery.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroTraversalFlag.hpp"

#include <cstring>

namespace Kavro {

namespace {

// The viewer in the data's space (the cell's): rows of the camera-to-cell matrix and
// (0, 0, 0, 1).
Runtime::CameraTransform cameraTransformOf(const ViewerData& viewer) {
    Runtime::Matrix4x4 cameraToCell = Runtime::Matrix4x4::identity();
    std::memcpy(cameraToCell.m, viewer.cameraToCell.m, sizeof(viewer.cameraToCell.m));
    return Runtime::CameraTransform(cameraToCell, viewer.frustum, 1);
}

} // namespace

bool Traversal::preparePrecompQuery() {
    if (!m_query) {
        m_query = Runtime::Query::create();
        m_queryResult = 0;
        if (!m_query)
            return false;
    }
    m_query->bindData(m_precompQueryData->data, m_precompQueryData->tiles);
    return true;
}

void Traversal::reportIfShown(i32 slot) {
    if (!isObject(slot))
        return;
    const ObjectRecord& record = *m_view.objectRecords.get(slot);
    CameraObjectEntry& entry = *m_view.objectEntries.get(slot);
    if (!record.has(kObjectEffectivelyEnabled) || record.has(kObjectFree) ||
        entry.has(CameraObjectEntry::kHiddenByBitmask))
        return;
    reportVisible(slot, record, entry);
}

void Traversal::reportMappedObject(u32 tomeObject) {
    const PrecompQueryData& data = *m_precompQueryData;
    // The list comes from the host's data: an index past the map names no object.
    if (tomeObject < u32(data.objectMapLength))
        reportIfShown(data.objectMap[tomeObject]);
}

void Traversal::precompOnlyQuery(i32 method) {
    writeCommand(kHeaderFrameBegin, 0, 0, 0, true);
    beginFrame();
    reportAlwaysVisible();
    const PrecompQueryData& data = *m_precompQueryData;
    Runtime::IndexList objects(data.objects, data.objectsCapacity);
    if (preparePrecompQuery()) {
        const Runtime::CameraTransform camera = cameraTransformOf(m_viewer);
        // On an error the list holds what the query could not rule out: it is used as is.
        m_queryResult = m_query->queryVisibility(u32(method), &objects, nullptr, &camera);
        for (i32 i = 0; i < objects.getSize(); ++i)
            reportMappedObject(objects.get(i));
        if (objects.getSize() < data.objectMapLength)
            m_precompCulled += data.objectMapLength - objects.getSize();
    } else {
        // Without a query object nothing is ruled out.
        for (i32 t = 0; t < data.objectMapLength; ++t)
            reportMappedObject(u32(t));
    }
    for (i32 i = 0; i < data.unmatchedCount; ++i) {
        const i32 slot = data.unmatched[i];
        if (isObject(slot) && m_view.objectRecords.get(slot)->tomeObjectIndex == -1)
            reportIfShown(slot);
    }
    flushVisible();
    sendStatistics();
}

void Traversal::queryPrecompCells() {
    const PrecompQueryData& data = *m_precompQueryData;
    const u32 bits = u32(data.objectsCapacity);
    // An empty filter culls nothing: the walk then goes on as without data.
    m_filter.resize(bits);
    if (bits == 0 || !m_filter.words() || !preparePrecompQuery()) {
        m_filter.resize(0);
        return;
    }
    Runtime::IndexList objects(data.objects, data.objectsCapacity);
    if (m_flags & kTraversalPrecompFilter2) {
        const Runtime::CameraTransform camera = cameraTransformOf(m_viewer);
        m_queryResult = m_query->queryVisibility(Runtime::METHOD_PORTALS, &objects, nullptr, &camera);
    } else {
        const Runtime::Vector3 eye(m_view.position);
        m_queryResult = m_query->queryFromPoint(Runtime::METHOD_PVS, &objects, nullptr, &eye, 0.0f);
    }
    // A failed query rules nothing out: every bit is set, so no object is culled by it.
    const u32 fill = m_queryResult == 0 ? 0u : ~0u;
    for (u32 w = 0; w < m_filter.wordCount(); ++w)
        m_filter.words()[w] = fill;
    if (m_queryResult != 0)
        return;
    for (i32 i = 0; i < objects.getSize(); ++i)
        if (objects.get(i) < bits)
            m_filter.set(objects.get(i));
}

i32 Traversal::queryPrecompBoxes(const Runtime::CameraTransform& camera, u32 method, Runtime::QueryBox* boxes,
                                 i32 count, i32 offset) {
    const PrecompQueryData& data = *m_precompQueryData;
    auto reportBox = [&](i64 b) {
        if (b + offset >= 0 && b + offset < data.unmatchedCount)
            reportIfShown(data.unmatched[b + offset]);
    };
    Runtime::IndexList list(data.objects, data.objectsCapacity);
    if (!preparePrecompQuery()) {
        for (i32 b = 0; b < count; ++b)
            reportBox(b);
        return count;
    }
    m_query->setBoxes(boxes, count);
    m_queryResult = m_query->queryVisibility(method, nullptr, &list, &camera);
    m_query->setBoxes(nullptr, 0);
    if (m_queryResult != 0) {
        // A failed query rules no box out.
        for (i32 b = 0; b < count; ++b)
            reportBox(b);
        return m_queryResult;
    }
    for (i32 i = 0; i < list.getSize(); ++i)
        if (list.get(i) < u32(count))
            reportBox(list.get(i));
    return list.getSize();
}

void Traversal::destroyQueryObject() {
    Runtime::Query::destroy(m_query);
    m_query = nullptr;
    m_queryResult = 0;
}

} // namespace Kavro
