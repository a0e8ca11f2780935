// A volume of the world as the intersection of up to eight shapes, optionally restricted
// to a set of global clusters (one bit each). The bits live in the region's own block,
// right after the region; the block's size fixes how many clusters it can hold, and a
// region never writes bits beyond that. Visibility queries fill the bits; region queries
// list what lies inside.
#pragma once

#include "kavroBitRange.hpp"
#include "kavroRegionShape.hpp"

namespace Kavro::Runtime {

class alignas(16) Region {
public:
    static constexpr i32 kMaxShapes = 8;
    // The size of the regions the library makes for its own records.
    static constexpr u32 kDefaultBlockSize = 5200;

    // Bytes of a block whose region holds n cluster bits.
    static constexpr u32 bytesFor(u32 clusterCount);
    // Cluster bits a block of the given size holds.
    static constexpr u32 clustersFor(u32 blockBytes);

    // No shapes, no bits, no room for bits.
    Region() = default;
    // In a block of at least bytesFor(clusterCapacity) bytes: no shapes, the bits of
    // clusterCapacity clusters cleared; reset may later take any count up to it.
    explicit Region(u32 clusterCapacity);
    // That one shape, no bits.
    explicit Region(const RegionShape& shape);
    Region(const Region&) = delete;
    Region& operator=(const Region&) = delete;

    // No shapes; the bits of n clusters in the block, cleared (none for n = 0). A block too
    // small for n clusters gets no bits, so no cluster restriction is recorded.
    void reset(u32 clusterCount);
    // No shapes, no bits; the block keeps its room.
    void clear();
    // The other's shapes, and its bits shared (not copied).
    void copyFrom(const Region& other);

    // Merges a shape in: false (region unchanged) when it is disjoint from a shape already
    // there, or when the region is full; an outer shape is kept out, an inner one replaces.
    bool addShape(const RegionShape& shape);
    // The planes as plane shapes in order; false at the first refusal (earlier ones stay).
    bool addPlanes(const Vector4 planes[6]);
    // The box left by the box and sphere shapes (everything without them).
    void getBounds(Vector3& outMin, Vector3& outMax) const;

    i32 getShapeCount() const { return m_shapeCount; }
    const RegionShape& getShape(i32 i) const { return m_shapes[i]; }
    u32* getClusterBits() const { return m_clusterBits; }
    bool hasClusterBits() const { return m_clusterBits != nullptr; }
    // Clusters the bits stand for; bits of later clusters read as clear.
    u32 getClusterBitCount() const { return m_clusterBitCount; }
    bool testCluster(u32 cluster) const;
    // Does nothing without bits or for a cluster past them.
    void setCluster(u32 cluster);
    // Sets the bit of every cluster the bits stand for.
    void setAllClusters();

private:
    u32* blockBits() { return reinterpret_cast<u32*>(reinterpret_cast<u8*>(this) + sizeof(Region)); }

    RegionShape m_shapes[kMaxShapes];
    i32 m_shapeCount = 0;
    u32* m_clusterBits = nullptr;
    u32 m_clusterBitCount = 0;
    u32 m_blockCapacity = 0;  // cluster bits the region's own block holds
};

static_assert(sizeof(void*) != 4 || sizeof(Region) == 240, "the 32-bit region keeps its bits at byte 240");

constexpr u32 Region::bytesFor(u32 clusterCount) { return u32(sizeof(Region)) + 4u * wordsForBits(clusterCount); }

constexpr u32 Region::clustersFor(u32 blockBytes) {
    return blockBytes > sizeof(Region) ? (blockBytes - u32(sizeof(Region))) / 4u * 32u : 0u;
}

static_assert(Region::clustersFor(Region::kDefaultBlockSize) > 39000, "a default block holds the bits of 39,000 clusters");
static_assert(Region::bytesFor(Region::clustersFor(Region::kDefaultBlockSize)) <= Region::kDefaultBlockSize);

} // namespace Kavro::Runtime
