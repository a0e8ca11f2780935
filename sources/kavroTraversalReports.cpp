// Visible-object reports of the traversal, in batches of 64 with the viewport tiles each
// object may cover, and the debug lines it draws through the command stream.
#include "kavroTraversal.hpp"

#include "kavroOrientedBox.hpp"
#include "kavroTraversalBoxes.hpp"

#include <cmath>
#include <cstring>

namespace Kavro {

namespace {

// Collects visible objects and sends them out in batches, and turns boxes into debug lines.
// reportVisible stages one record per object, a user pointer and a word of tile and occluder bits,
// and flushVisible announces the batch by its count, flushes it and reserves room for the next.
// The tile bits come from classifying the object's box against the tile set's split planes. Boxes
// are drawn edge by edge through drawLine3D, so an axis-aligned one is first made into an oriented
// one.
constexpr Vector4 kBoundsColour(1.0f, 0.2f, 0.2f, 0.8f);
constexpr Vector4 kExactColour(0.4f, 0.4f, 1.0f, 0.8f);
// The two corner numbers of an edge differ in exactly one bit, four edges for each of the three
// bits. The table therefore depends on the order in which obbCorners fills the corners.
constexpr u8 kBoxEdges[12][2] = {{0, 1}, {1, 3}, {3, 2}, {2, 0}, {4, 5}, {5, 7},
                                 {7, 6}, {6, 4}, {0, 4}, {1, 5}, {2, 6}, {3, 7}};

// The low count bits, all 32 for 32 or more.
constexpr u32 lowBits(i32 count) { return count >= 32 ? 0xFFFFFFFFu : count <= 0 ? 0u : (1u << count) - 1; }

} // namespace

// Clearing the flag makes traverse flush this batch even if it never fills.
void Traversal::reportVisible(i32 object, const ObjectRecord& record, CameraObjectEntry& entry) {
    m_visibleFlushed = 0;
    u32 word = 0;
    if (m_tiles.tileCount() > 0)
        word = computeTileMask(object, aabbOfBox(record.worldBox)) & kTileMaskBits;
    if (record.has(kObjectOccluder))
        word |= kOccluderBit;
    // The batch's room was reserved when it began, so the record stays staged until the
    // batch is flushed.
    m_visibleWriter.writePointer(record.userPointer);
    m_visibleWriter.write(word);
    ++m_visibleBatchCount;
    // Flushing at the limit keeps the batch inside its reserved room. m_visibleFlushed stays 0
    // here, so traverse may call flushVisible again with an empty batch, which returns at once.
    if (m_visibleBatchCount >= i32(kMaxVisiblePerHeader))
        flushVisible();
    entry.set(CameraObjectEntry::kReportedVisible, true);
    if (m_libraryFlags & kDrawReportedBounds)
        drawAABB(kDrawReportedBounds, getObjectBounds(object),
                 record.has(kObjectBoundsExact) ? kExactColour : kBoundsColour);
    if (m_libraryFlags & kDrawReportedBoxes)
        drawBox(kDrawReportedBoxes, record.worldBox, kExactColour);
}

void Traversal::flushVisible() {
    const i32 n = m_visibleBatchCount;
    if (n == 0)
        return;
    writeCommand(kHeaderVisible, 0, 0, u32(n), false);
    writeCommand(kHeaderVisibleBatchEnd, 0, 0, 0, true);
    m_visibleWriter.flush();
    m_visibleWriter.reserve(kMaxVisiblePerHeader * kVisibleRecordWords);
    m_visibleBatchCount = 0;
}

// For each plane in mask, d is the plane's value at the box centre and r the most it can change
// within the box. For plane (1, 0, 0, 0) and x from 1 to 3, d is 2 and r is 1: the range 1 to 3
// sets pos and clears the mask bit. For x from -1 to 3 the range is -1 to 3, so both sides are set
// and the bit stays, marking a plane that cuts the box.
void Traversal::classifyBoxPlanes(u32& mask, u32& pos, u32& neg, const Vector4* planes, const AABB& box) {
    const Vector3 centre = box.centre();
    const Vector3 half = box.halfExtent();
    for (u32 i = 0; i < 32; ++i) {
        const u32 bit = 1u << i;
        if (!(mask & bit))
            continue;
        const Vector4& p = planes[i];
        const f32 d = p.x * centre.x + p.y * centre.y + p.z * centre.z + p.w;
        const f32 r = std::fabs(p.x) * half.x + std::fabs(p.y) * half.y + std::fabs(p.z) * half.z;
        const f32 dMax = d + r;
        const f32 dMin = d - r;
        // Both tests are strict, so a box that just touches the plane counts as on both sides.
        if (dMin > 0.0f && dMax > 0.0f) {
            pos |= bit;
            mask &= ~bit;
        } else if (dMin < 0.0f && dMax < 0.0f) {
            neg |= bit;
            mask &= ~bit;
        } else {
            pos |= bit;
            neg |= bit;
        }
    }
}

u32 Traversal::computeTileMask(i32, const AABB& box) const {
    // Only the split planes and tiles the tile set holds are read.
    const i32 planes = m_tiles.splitPlaneCount() < kMaxSplitPlanes ? m_tiles.splitPlaneCount() : kMaxSplitPlanes;
    const i32 tiles = m_tiles.tileCount() < kMaxTileCount ? m_tiles.tileCount() : kMaxTileCount;
    u32 mask = lowBits(planes);
    u32 pos = 0;
    u32 neg = 0;
    classifyBoxPlanes(mask, pos, neg, m_tiles.cellSplitPlanes(), box);
    u32 reached = 0;
    for (i32 i = 0; i < tiles; ++i) {
        const TileRecord& t = m_tiles.record(i);
        // A tile is missed when one of its bounding planes wants a side the box does not reach.
        // With boundingMask 3, positiveMask 1 and negativeMask 2, a box with pos 1 and neg 1
        // leaves bit 1 in missed, so the tile is not reached.
        const u32 missed = t.boundingMask & ((t.positiveMask & ~pos) | (t.negativeMask & ~neg));
        if (missed == 0)
            reached |= 1u << i;
    }
    return reached;
}

AABB Traversal::getObjectBounds(i32 object) const {
    AABB box;
    if (object >= 0 && object < m_view.objectBounds.count())
        std::memcpy(static_cast<void*>(&box), m_view.objectBounds.get(object), sizeof(box));
    return box;
}

void Traversal::drawLine2D(u32 lineType, const Vector2& p0, const Vector2& p1, const Vector4& colour) {
    const Line2DRecord record{i32(lineType), p0, p1, colour};
    // The record is flushed before the command that announces it.
    m_lineWriter.write(&record, kLine2DWords);
    m_lineWriter.flush();
    writeCommand(kHeaderLine2D, 0, 0, 1, true);
}

void Traversal::drawBox(u32 lineType, const Matrix3x4& box, const Vector4& colour) {
    Vector3 corners[8];
    obbCorners(corners, box);
    for (const auto& edge : kBoxEdges)
        drawLine3D(lineType, corners[edge[0]], corners[edge[1]], colour);
}

void Traversal::drawAABB(u32 lineType, const AABB& box, const Vector4& colour) {
    Matrix3x4 obb;
    obbFromAABB(obb, box);
    drawBox(lineType, obb, colour);
}

} // namespace Kavro
