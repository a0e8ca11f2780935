// Query construction, binding, the arena and the floating-point bracket.
#include "kavroQuery.hpp"

#include "kavroMemory.hpp"

#include <xmmintrin.h>

#include <cstring>

namespace Kavro::Runtime {

Query::Query() { resetArena(); }

Query::Query(const Tome* tome) { bindTome(tome); }

Query* Query::create(const char* tag) {
    void* block = Kavro::allocate(kBlockSize, tag);
    return block ? new (block) Query() : nullptr;
}

void Query::destroy(Query* query) {
    if (!query)
        return;
    // The object was built by placement new in an allocator block, so destruction and freeing are
    // separate steps.
    query->~Query();
    Kavro::deallocate(query);
}

void Query::initArena(u8* start, size_t size) {
    u32 debugMask = m_debugMask, saved = m_savedExceptionMasks;
    // Resets the renderer, boxes, gate bits, region and callback too, and both bind calls come
    // through here, so set these options after binding.
    static_cast<QueryHeader&>(*this) = QueryHeader();
    m_debugMask = debugMask;
    m_savedExceptionMasks = saved;
    std::uintptr_t address = reinterpret_cast<std::uintptr_t>(start);
    std::uintptr_t rounded = (address + kArenaAlignment - 1) & ~std::uintptr_t(kArenaAlignment - 1);
    m_arenaEnd = start + size;
    // A start at 0x1008 moves to 0x1010 and loses 8 bytes; if the padding exceeds size, the arena
    // is empty.
    m_arenaStart = rounded - address <= size ? start + (rounded - address) : m_arenaEnd;
    m_arenaMark = m_arenaTop = m_arenaStart;
    m_reserved = 1;
}

void Query::bindData(const TomeData* data, const TomeTile* const* tiles) {
    resetArena();
    bindTiles(data, tiles, nullptr, 0);
}

void Query::bindTome(const Tome* tome) {
    resetArena();
    if (tome)
        bindTiles(tome->getData(), nullptr, tome->bytes(), tome->getTileTableOffset());
}

void Query::bindTiles(const TomeData* data, const TomeTile* const* tiles, const u8* tomeBase, u32 tableOffset) {
    m_data = data;
    m_tomeBase = tomeBase;
    m_arenaTop = m_arenaMark = m_arenaStart;
    if (!tiles && !tomeBase)
        return;
    // The table lives in the arena itself. If it does not fit, m_tileTable stays null from the
    // reset done by both callers.
    void* block = allocate(sizeof(TileTable), true);
    if (!block)
        return;
    TileTable* table = new (block) TileTable();
    if (tomeBase) {
        table->base = tableOffset ? tomeBase + tableOffset : nullptr;
        table->count = data ? data->getStoredTileCount() : 0;
        table->holdsOffsets = true;
    } else {
        table->base = reinterpret_cast<const u8*>(tiles);
        table->count = data ? data->getTileCount() : 0;
    }
    m_tileTable = table;
    // The mark sits just above the table, so a release back to the mark keeps the table.
    m_arenaMark = m_arenaTop;
}

void Query::begin() {
    m_error = ERROR_OK;
    u32 csr = _mm_getcsr();
    // Pair each begin with an end before the next begin: a second one would save the already
    // masked bits, and the caller's masks would be lost.
    m_savedExceptionMasks = csr & kExceptionMaskBits;
    _mm_setcsr(csr | kExceptionMaskBits);
}

i32 Query::end() {
    _mm_setcsr((_mm_getcsr() & ~kExceptionMaskBits) | m_savedExceptionMasks);
    return m_error;
}

void* Query::allocate(u32 size, bool zero) {
    // Rounds in 64 bits so a size near 2^32 cannot wrap to a small one; 20 becomes 32.
    u64 n = (u64(size) + kArenaAlignment - 1) & ~u64(kArenaAlignment - 1);
    if (n > u64(m_arenaEnd - m_arenaTop))
        return nullptr;
    u8* block = m_arenaTop;
    m_arenaTop += n;
    if (zero)
        std::memset(block, 0, size_t(n));
    return block;
}

// Release blocks newest first. Once an older block is released, a newer one lies above the top and
// its release is ignored.
void Query::release(void* block) {
    u8* p = static_cast<u8*>(block);
    // Only blocks this arena handed out move the top back.
    if (p && p >= m_arenaStart && p <= m_arenaTop)
        m_arenaTop = p;
}

} // namespace Kavro::Runtime
