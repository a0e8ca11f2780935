// Accessors of the outer Tome block and of its TomeData block.
#include "kavroTome.hpp"

namespace Kavro {

using namespace Runtime;
using namespace Runtime::TomeLayout;

// i counts 32-bit words, so word 3 occupies bytes 12 to 15. memcpy avoids any alignment or
// aliasing demand on the block.
void Tome::storeWord(u32 i, u32 value) { std::memcpy(reinterpret_cast<u8*>(this) + 4u * i, &value, sizeof(value)); }

const TomeData* Tome::getData() const {
    u32 offset = word(kDataWord);
    return offset ? reinterpret_cast<const TomeData*>(bytes() + offset) : nullptr;
}

// j is a stored index, not passed through mapTileIndex. Table entries are offsets from the start
// of the Tome, not of TomeData, and an entry of 0 means no tile. j < 0 is tested before the cast,
// which would make it a huge index.
const TomeTile* Tome::getTile(i32 j) const {
    const TomeData* data = getData();
    u32 table = word(kTileTableWord);
    if (!data || table == 0 || j < 0 || u32(j) >= data->getStoredTileCount())
        return nullptr;
    u32 offset = loadWord(bytes() + table + 4u * u32(j));
    return offset ? reinterpret_cast<const TomeTile*>(bytes() + offset) : nullptr;
}

// A linear search: the first of duplicate ids wins, and an empty list gives -1.
static i32 findUserId(const ArrayView& ids, u32 userId) {
    for (u32 i = 0; i < ids.count; ++i)
        if (ids.word(i) == userId)
            return i32(i);
    return -1;
}

// Without a data block the counts are 0, which makes the id views below empty, so searches give -1
// and id lookups give 0.
u32 Tome::getObjectCount() const { return getData() ? getData()->getObjectCount() : 0; }
u32 Tome::getGateCount() const { return getData() ? getData()->getGateCount() : 0; }
u32 Tome::getTotalClusters() const { return getData() ? getData()->getTotalClusters() : 0; }

i32 Tome::findObject(u32 userId) const { return findUserId(wordView(this, word(kObjectIdsWord), getObjectCount()), userId); }
i32 Tome::findGate(u32 userId) const { return findUserId(wordView(this, word(kGateIdsWord), getGateCount()), userId); }

u32 Tome::getObjectUserId(u32 object) const {
    ArrayView ids = wordView(this, word(kObjectIdsWord), getObjectCount());
    // 0 stands for an index out of range and cannot be told from a stored id of 0.
    return object < ids.count ? ids.word(object) : 0;
}

u32 Tome::getGateUserId(u32 gate) const {
    ArrayView ids = wordView(this, word(kGateIdsWord), getGateCount());
    return gate < ids.count ? ids.word(gate) : 0;
}

// Selectors 0 and 6 need no data block; the others give 0 without one, as does an unknown
// selector. 2 to 5 are sums over the stored tiles: visibility bytes for objects, the same for
// clusters, cell data, and tile bytes that neither accounts for.
u32 Tome::getStatistic(i32 selector) const {
    const TomeData* data = getData();
    if (selector == 0)
        return getSize();
    if (selector == 6)
        return getOptionalSectionsSize();
    if (!data || selector < 1 || selector > 5)
        return 0;
    if (selector == 1)
        return data->getStatisticWord();
    u32 objects = data->getObjectCount(), clusters = data->getTotalClusters();
    // Share of object bits in a row that holds both kinds; 0 when there are neither.
    f32 objectShare = (objects + clusters) ? f32(objects) / (f32(objects) + f32(clusters)) : 0.0f;
    // Summed in 64 bits so that many tiles cannot wrap; the result is capped at 0xFFFFFFFF on
    // return.
    u64 sum = 0;
    for (u32 j = 0; j < data->getStoredTileCount(); ++j) {
        const TomeTile* tile = getTile(i32(j));
        if (!tile)
            continue;
        u32 pvs = tile->getPvsDataSize(), cellData = tile->getCellDataSize();
        if (selector == 4) {
            sum += cellData;
        } else if (selector == 5) {
            u64 used = u64(pvs) + cellData;
            // Guards the unsigned subtraction: a tile whose parts exceed its size adds 0.
            sum += tile->getTileBytes() > used ? tile->getTileBytes() - used : 0;
        } else {
            u32 bit = selector == 2 ? kTileFlagObjectBits : kTileFlagClusterBits;
            f32 share = selector == 2 ? objectShare : 1.0f - objectShare;
            u32 kinds = tile->getFlags() & (kTileFlagObjectBits | kTileFlagClusterBits);
            if (!(kinds & bit))
                continue;
            // A tile with one kind counts in full, one with both is split by share. With 30
            // objects and 10 clusters, 1000 bytes give 750 for selector 2 and 250 for selector 3.
            // Truncation can make the two add up to slightly less than the whole.
            sum += kinds == bit ? pvs : u32(f32(pvs) * share);
        }
    }
    return sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : u32(sum);
}

// The lowest non-zero section offset, since the sections may lie in any order; 0 when there are
// none. Versions before kPortalGraphVersion do not have their portal graph word read.
u32 Tome::getOptionalAreaStart() const {
    u32 start = 0;
    u32 last = getVersion() >= kPortalGraphVersion ? kPortalGraphWord : kOptionalSectionWord1;
    for (u32 w = kOptionalSectionWord0; w <= last; ++w) {
        u32 offset = word(w);
        if (offset && (start == 0 || offset < start))
            start = offset;
    }
    return start;
}

u32 Tome::getOptionalSectionsSize() const {
    u32 start = getOptionalAreaStart();
    return (start && start <= getSize()) ? getSize() - start : 0;
}

// With keep false this also cuts the sections off: their offsets are zeroed and the stored size
// shrinks to where they began. The return value is the size before the cut. No memory is released.
u32 Tome::getOptionalSectionsSize(bool keep) {
    // Both values come from the offset words, so they must be read before the loop clears those
    // words.
    u32 size = getOptionalSectionsSize();
    u32 start = getOptionalAreaStart();
    if (keep || start == 0 || start > getSize())
        return size;
    for (u32 w = kOptionalAreaFirstWord; w <= kPortalGraphWord; ++w)
        storeWord(w, 0);
    storeWord(kSizeWord, start);
    return size;
}

} // namespace Kavro

namespace Kavro::Runtime {

using namespace TomeLayout;

Vector3 TomeData::getMin() const { return loadVector3(bytes() + 4 * kDataMinWord); }
Vector3 TomeData::getMax() const { return loadVector3(bytes() + 4 * kDataMaxWord); }

TreeView TomeData::getTopTree() const {
    u32 offset = word(kDataTopCodesWord);
    return {word(kDataTopNodesWord), offset ? bytes() + offset : nullptr};
}

ArrayView TomeData::getTopTreeView() const {
    TreeView tree = getTopTree();
    return ArrayView(tree.codes, 4, treeWords(tree.nodeCount));
}

ArrayView TomeData::getRemapView() const { return wordView(this, word(kDataRemapWord), getTileCount()); }
// One entry more than there are tiles, so that entry k + 1 ends tile k. Cluster counts 3, 0, 2 are
// stored as 0, 3, 3, 5: tile 2 spans 3 to 5 and the last entry is the total.
ArrayView TomeData::getFirstClusterView() const {
    return wordView(this, word(kDataFirstClusterWord), getStoredTileCount() + 1);
}
ArrayView TomeData::getFirstCellView() const { return wordView(this, word(kDataFirstCellWord), getStoredTileCount() + 1); }
ArrayView TomeData::getObjectBoundsView() const {
    // Two half-size elements per object, so object i has elements 2i and 2i + 1.
    return sectionView(this, word(kDataObjectBoundsWord), kObjectBoundsBytes / 2, 2 * getObjectCount());
}
ArrayView TomeData::getGlobalObjectsView() const {
    return wordView(this, word(kDataGlobalListWord), getGlobalObjectCount());
}
ArrayView TomeData::getClusterRecordsView() const {
    return sectionView(this, word(kDataClusterRecordsWord), kRecordBytes, getTotalClusters());
}

RecordRanges TomeData::getClusterRecord(u32 cluster) const { return RecordRanges::read(getClusterRecordsView(), cluster); }

ArrayView TomeData::getClusterPortalsView(const RecordRanges& record) const {
    // The record's first and count pick one cluster's run out of the portal array shared by all
    // clusters.
    return sectionView(this, word(kDataClusterPortalsWord), kPortalBytes, record.portals.count, record.portals.first);
}

ArrayView TomeData::getClusterObjectsView(const RecordRanges& record) const {
    return sectionView(this, word(kDataClusterObjectsWord), 4, record.objects.count, record.objects.first);
}

// add is applied after the remap, so the slots of a tile are consecutive stored entries. If the
// remap starts 4, 0, tile 0 with add 1 gives 5. A tile past the table, or any tile without one,
// maps to itself.
u32 TomeData::mapTileIndex(u32 tile, u32 add) const {
    ArrayView remap = getRemapView();
    if (!remap.isPresent())
        return tile + add;
    return (tile < remap.count ? remap.word(tile) : tile) + add;
}

static u32 prefixEntry(const ArrayView& view, u32 k) { return k < view.count ? view.word(k) : 0; }

// The range is half-open. For k equal to the stored tile count, first is the total while end reads
// past the prefix and becomes 0, so callers must take end <= first as empty.
void TomeData::getTileClusters(u32 tile, u32 slot, u32& first, u32& end) const {
    u32 k = mapTileIndex(tile, slot);
    ArrayView prefix = getFirstClusterView();
    first = prefixEntry(prefix, k);
    end = prefixEntry(prefix, k + 1);
}

u32 TomeData::getFirstCell(u32 tile, u32 slot) const { return prefixEntry(getFirstCellView(), mapTileIndex(tile, slot)); }
u32 TomeData::getFirstCluster(u32 tile, u32 slot) const {
    return prefixEntry(getFirstClusterView(), mapTileIndex(tile, slot));
}
u32 TomeData::getTotalCells() const { return prefixEntry(getFirstCellView(), getStoredTileCount()); }
u32 TomeData::getTotalClusters() const { return prefixEntry(getFirstClusterView(), getStoredTileCount()); }

} // namespace Kavro::Runtime
