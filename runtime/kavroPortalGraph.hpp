// The portal-graph section of an outer Tome block (outer word 12, from version 4): portals
// of 24 bytes, cells of 44 bytes and the cells' object references, read in place. Only the
// portal path visualiser walks it; the structure check reads it too.
#pragma once

#include "kavroBox.hpp"
#include "kavroTome.hpp"

namespace Kavro::Runtime {

struct PortalGraphPortal {
    // The rectangle's corners (s0, t0) and (s1, t1) on axes (axis + 1) % 3 and (axis + 2) % 3.
    f32 s0, t0, s1, t1;
    f32 plane;
    u32 flags;

    // Low three flag bits all set: a portal without geometry, always crossed, never drawn.
    bool hasGeometry() const { return (flags & 7u) != 7u; }
    u32 getFacing() const { return flags & 1u; }
    // Axis 3 is read as 2, as for the cell portals.
    u32 getAxis() const { return ((flags >> 1) & 3u) > 2 ? 2 : (flags >> 1) & 3u; }
    u32 getTarget() const { return flags >> 3; }
    // The rectangle as a flat box on its plane.
    Box getRect() const;
};

struct PortalGraphCell {
    u32 firstPortal, portalCount;
    u32 firstReference, referenceCount;
    Box box;
    u32 group;
};

class PortalGraphSection {
public:
    // Takes the section of a block of size bytes at base; false (and an empty section)
    // when it is absent, or when a count, a range or a portal target does not fit the
    // block and its counts.
    bool read(const u8* base, u32 size);
    bool read(const Tome& tome) { return read(tome.bytes(), tome.getSize()); }

    u32 getPortalCount() const { return m_portals.count; }
    u32 getCellCount() const { return m_cells.count; }
    u32 getReferenceCount() const { return m_references.count; }
    PortalGraphPortal getPortal(u32 i) const;
    PortalGraphCell getCell(u32 i) const;
    u32 getReference(u32 i) const { return m_references.word(i); }

private:
    ArrayView m_portals, m_cells, m_references;
};

} // namespace Kavro::Runtime
