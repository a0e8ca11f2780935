/*
 * Validates the portal-graph section once, in read, and decodes single records on demand
 * afterwards. read takes three arrays in a row, each a count followed by its records, then checks
 * the ranges and targets that tie them together. getPortal and getCell add no index check of their
 * own, so callers need a successful read and indices below the counts.
 */
#include "kavroPortalGraph.hpp"

namespace Kavro::Runtime {

// The stored corners may come in either order, so each coordinate is sorted. Axis 1 gives s = 2
// and t = 0.
Box PortalGraphPortal::getRect() const {
    const u32 a = getAxis(), s = (a + 1) % 3, t = (a + 2) % 3;
    Vector3 min, max;
    min[a] = max[a] = plane;
    min[s] = s0 < s1 ? s0 : s1;
    max[s] = s0 < s1 ? s1 : s0;
    min[t] = t0 < t1 ? t0 : t1;
    max[t] = t0 < t1 ? t1 : t0;
    return Box(min, max);
}

bool PortalGraphSection::read(const u8* base, u32 size) {
    *this = PortalGraphSection();
    const Tome& tome = *reinterpret_cast<const Tome*>(base);
    if (size < 4 * (TomeLayout::kPortalGraphWord + 1) || tome.getVersion() < TomeLayout::kPortalGraphVersion ||
        tome.word(TomeLayout::kPortalGraphWord) == 0)
        return false;
    // Counts then records, in u64 so that no hostile count wraps.
    u64 at = tome.word(TomeLayout::kPortalGraphWord);
    const u32 recordBytes[3] = {TomeLayout::kPortalGraphPortalBytes, TomeLayout::kPortalGraphCellBytes, 4};
    ArrayView parts[3];
    for (u32 part = 0; part < 3; ++part) {
        if (at % 4 != 0 || at + 4 > size)
            return false;
        const u32 count = loadWord(base + at);
        parts[part] = ArrayView(base + at + 4, recordBytes[part], count);
        // With at = 400 and two 24-byte portals, the records start at 404 and the next count lies
        // at 452.
        at += 4 + u64(recordBytes[part]) * count;
        if (at > size)
            return false;
    }
    // Set before the checks below, which read through getCell and getPortal; a failed check
    // empties them again.
    m_portals = parts[0];
    m_cells = parts[1];
    m_references = parts[2];
    bool fits = true;
    for (u32 c = 0; c < getCellCount() && fits; ++c) {
        const PortalGraphCell cell = getCell(c);
        fits = u64(cell.firstPortal) + cell.portalCount <= getPortalCount() &&
               u64(cell.firstReference) + cell.referenceCount <= getReferenceCount();
    }
    // A walk uses the target directly as a cell index, so it is checked here.
    for (u32 p = 0; p < getPortalCount() && fits; ++p)
        fits = getPortal(p).getTarget() < getCellCount();
    if (!fits)
        *this = PortalGraphSection();
    return fits;
}

PortalGraphPortal PortalGraphSection::getPortal(u32 i) const {
    return {m_portals.floatAt(i, 0), m_portals.floatAt(i, 1), m_portals.floatAt(i, 2), m_portals.floatAt(i, 3),
            m_portals.floatAt(i, 4), m_portals.word(i, 5)};
}

PortalGraphCell PortalGraphSection::getCell(u32 i) const {
    return {m_cells.word(i, 0),
            m_cells.word(i, 1),
            m_cells.word(i, 2),
            m_cells.word(i, 3),
            Box(Vector3(m_cells.floatAt(i, 4), m_cells.floatAt(i, 5), m_cells.floatAt(i, 6)),
                Vector3(m_cells.floatAt(i, 7), m_cells.floatAt(i, 8), m_cells.floatAt(i, 9))),
            m_cells.word(i, 10)};
}

} // namespace Kavro::Runtime
