// Binding of a cell's precomputed visibility data: the structure check, the tile table,
// the object map and the list of the cell's objects the data does not know.
#include "kavroPrecompWrapper.hpp"

#include "kavroAssert.hpp"
#include "kavroMemory.hpp"
#include "kavroObjectData.hpp"
#include "kavroPrecompQueryData.hpp"
#include "kavroTome.hpp"
#include "kavroTomeValidator.hpp"

#include <cstring>

namespace Kavro {

namespace {

constexpr const char* kTag = "..\\sources\\kavroPrecompWrapper";

bool isCellObject(i32 slot, const ImpCell* cell) {
    return !g_objectData.record(slot).has(kObjectFree) && g_objectData.getCell(slot) == cell;
}

} // namespace

int PrecompWrapper::setTome(const Tome* tome) {
    unbind(true);
    return tome ? bind(tome) : kBound;
}

int PrecompWrapper::bind(const Tome* tome) {
    // The block comes from the host: nothing is read from it before it passes the check.
    if (Runtime::validateTomeStructure(tome) != Runtime::TOME_OK)
        return kRejected;
    const Runtime::TomeData* data = tome->getData();
    if (!data || data->getGateCount() != 0 || data->getWord13() != 1)
        return kRejected;
    const u32 tileCount = data->getTileCount();
    const u32 objectCount = data->getObjectCount();
    // Every tile index and object has words of its own inside the block.
    if (tileCount > tome->getSize() || objectCount > tome->getSize())
        return kRejected;

    if (tileCount > 0) {
        m_tiles = static_cast<const Runtime::TomeTile**>(allocate(size_t(tileCount) * sizeof(*m_tiles), kTag));
        if (!m_tiles)
            return kRejected;
        for (u32 i = 0; i < tileCount; ++i)
            m_tiles[i] = tome->getTile(i32(data->mapTileIndex(i, 0)));
    }
    const u32 mapEntries = objectCount > u32(kMinimumMapEntries) ? objectCount : u32(kMinimumMapEntries);
    m_map = static_cast<i32*>(allocate(size_t(mapEntries) * sizeof(i32), kTag));
    if (!m_map) {
        freeArrays();
        return kRejected;
    }
    for (u32 i = 0; i < mapEntries; ++i)
        m_map[i] = -1;
    m_mapLength = i32(objectCount);
    m_tome = tome;

    for (i32 slot = 0; slot < g_objectDataStorage.slotCount(); ++slot) {
        if (!isCellObject(slot, m_owner))
            continue;
        g_objectData.setUnmatchedIndex(slot, -1);
        addObject(slot);
        // A refused list dropped the binding: the cell goes on without data.
        if (!m_tome)
            return kRejected;
    }
    return kBound;
}

void PrecompWrapper::unbind(bool resetObjects) {
    if (resetObjects && m_tome) {
        for (i32 slot = 0; slot < g_objectDataStorage.slotCount(); ++slot) {
            if (!isCellObject(slot, m_owner))
                continue;
            g_objectData.setTomeObjectIndex(slot, -1);
            g_objectData.setUnmatchedIndex(slot, -1);
        }
    }
    freeArrays();
}

void PrecompWrapper::freeArrays() {
    deallocate(m_map);
    m_map = nullptr;
    m_mapLength = 0;
    deallocate(m_unmatched);
    m_unmatched = nullptr;
    m_unmatchedCapacity = 0;
    m_unmatchedCount = 0;
    deallocate(m_tiles);
    m_tiles = nullptr;
    m_tome = nullptr;
}

void PrecompWrapper::addObject(i32 index) {
    KAVRO_ASSERT(m_tome);
    ObjectRecord& record = g_objectData.record(index);
    // The entry of an earlier id or property names this object no longer.
    const i32 previous = record.tomeObjectIndex;
    if (previous >= 0 && previous < m_mapLength && m_map[previous] == index)
        m_map[previous] = -1;
    record.tomeObjectIndex = -1;

    const bool alwaysVisible = record.has(kObjectAlwaysVisible);
    bool matched = false;
    const u32 id = g_objectData.getTomeID(index);
    const i32 t = id != kNoTomeID ? m_tome->findObject(id) : -1;
    if (t >= 0 && t < m_mapLength) {
        record.tomeObjectIndex = t;
        if (!alwaysVisible) {
            const i32 displaced = m_map[t];
            m_map[t] = index;
            matched = true;
            // Two objects with one id: the later owns the entry, the earlier is reported as
            // one the data does not know, so it is never lost.
            if (displaced != -1 && displaced != index) {
                g_objectData.setTomeObjectIndex(displaced, -1);
                if (g_objectData.getUnmatchedIndex(displaced) == -1 && !appendUnmatched(displaced))
                    return;
            }
        }
    }

    const bool listed = g_objectData.getUnmatchedIndex(index) != -1;
    if (!matched && !alwaysVisible) {
        if (!listed)
            appendUnmatched(index);
    } else if (listed) {
        removeUnmatched(index);
    }
}

void PrecompWrapper::removeObject(i32 index) {
    const i32 t = g_objectData.getTomeObjectIndex(index);
    // Only the owner of the entry clears it: a duplicate's removal keeps the owner mapped.
    if (t >= 0 && t < m_mapLength && m_map[t] == index)
        m_map[t] = -1;
    g_objectData.setTomeObjectIndex(index, -1);
    if (g_objectData.getUnmatchedIndex(index) != -1)
        removeUnmatched(index);
}

bool PrecompWrapper::appendUnmatched(i32 index) {
    if (m_unmatchedCount == m_unmatchedCapacity && !reallocateUnmatched(m_unmatchedCapacity + kUnmatchedStep)) {
        // An object in neither the map nor the list would never be reported: without room
        // the cell goes on without its data, every object visible to the walk.
        unbind(true);
        return false;
    }
    m_unmatched[m_unmatchedCount] = index;
    g_objectData.setUnmatchedIndex(index, m_unmatchedCount);
    ++m_unmatchedCount;
    return true;
}

void PrecompWrapper::removeUnmatched(i32 index) {
    const i32 k = g_objectData.getUnmatchedIndex(index);
    KAVRO_ASSERT(k >= 0 && k < m_unmatchedCount && m_unmatched[k] == index);
    const i32 last = m_unmatchedCount - 1;
    const i32 moved = m_unmatched[last];
    m_unmatched[k] = moved;
    m_unmatched[last] = -1;
    g_objectData.setUnmatchedIndex(index, -1);
    if (k != last)
        g_objectData.setUnmatchedIndex(moved, k);
    m_unmatchedCount = last;
    // A refused smaller block keeps the larger one.
    if (m_unmatchedCapacity - m_unmatchedCount >= kUnmatchedStep)
        reallocateUnmatched(m_unmatchedCount);
}

bool PrecompWrapper::reallocateUnmatched(i32 capacity) {
    i32* block = nullptr;
    if (capacity > 0) {
        block = static_cast<i32*>(allocate(size_t(capacity) * sizeof(i32), kTag));
        if (!block)
            return false;
        const i32 keep = m_unmatchedCount < capacity ? m_unmatchedCount : capacity;
        if (keep > 0)
            std::memcpy(block, m_unmatched, size_t(keep) * sizeof(i32));
    }
    deallocate(m_unmatched);
    m_unmatched = block;
    m_unmatchedCapacity = capacity;
    return true;
}

void PrecompWrapper::getQueryData(PrecompQueryData& out) const {
    KAVRO_ASSERT(m_tome);
    out.data = m_tome->getData();
    out.tiles = m_tiles;
    out.objectMap = m_map;
    out.objectMapLength = m_mapLength;
    out.unmatched = m_unmatchedCount > 0 ? m_unmatched : nullptr;
    out.unmatchedCount = m_unmatchedCount;
}

} // namespace Kavro
