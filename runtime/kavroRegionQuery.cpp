/*
 * Turns a region into a list of objects or clusters by one of two routes: straight from the
 * region's cluster bits, or by a walk over tiles, their leaves and the cells of those leaves. The
 * walk is consumed as it runs, so a RegionQuery serves one collecting or testing call. Bit sets
 * taken from the query's arena keep repeats out during a call, and failures go to the query's
 * error code while entries already appended stay in the list.
 */
#include "kavroRegionQuery.hpp"

#include "kavroArenaBits.hpp"

#include <new>

namespace Kavro::Runtime {

RegionQuery::RegionQuery(Query& query, const Region& region, const f32* referencePoint, bool drawLeaves)
    : m_query(query), m_region(region),
      m_objectBounds(query.getData() != nullptr ? query.getData()->getObjectBoundsView() : ArrayView()),
      m_traversal(query, region, referencePoint, drawLeaves) {}

// Bounds take two rows per object, minimum then maximum: object 5 reads rows 10 and 11. Each shape
// is tested alone, so a box that reaches every shape passes even if it misses the volume they
// share.
bool RegionQuery::objectInside(u32 object) const {
    if (!m_objectBounds.isPresent())
        return true;
    const Vector3 min(m_objectBounds.floatAt(2 * object, 0), m_objectBounds.floatAt(2 * object, 1),
                      m_objectBounds.floatAt(2 * object, 2));
    const Vector3 max(m_objectBounds.floatAt(2 * object + 1, 0), m_objectBounds.floatAt(2 * object + 1, 1),
                      m_objectBounds.floatAt(2 * object + 1, 2));
    for (i32 i = 0; i < m_region.getShapeCount(); ++i) {
        if (!testShapeBox(min, max, m_region.getShape(i)))
            return false;
    }
    return true;
}

void RegionQuery::collectObjects(IndexList& objects, const u32* objectMask) {
    const u32 objectCount = m_query.getData()->getObjectCount();
    ArenaBits objectDone(m_query, objectCount);
    if (!objectDone || !m_traversal.isReady()) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    while (m_traversal.nextTile() != RegionTraversal::kNoTile) {
        const TomeTile& tile = *m_traversal.getTile();
        // Cell numbers are local to a tile, so this set is made anew for each one, while
        // objectDone spans the whole walk because an object can be listed by cells of several
        // tiles.
        ArenaBits cellDone(m_query, tile.getCellCount());
        if (!cellDone) {
            m_query.setError(ERROR_CAPACITY);
            return;
        }
        u32 leaf;
        i32 cells[2], count;
        while (m_traversal.nextLeaf(leaf, cells, &count)) {
            for (i32 k = 0; k < count; ++k) {
                if (!cellDone.mark(u32(cells[k])))
                    continue;
                const ArrayView list = tile.getCellObjectsView(tile.getCellRecord(u32(cells[k])));
                for (u32 j = 0; j < list.count; ++j) {
                    const u32 o = list.word(j);
                    // The range test comes first to keep mark within its bits. Marking before the
                    // mask and bounds tests means a rejected object is not tested again when
                    // another cell lists it.
                    if (o >= objectCount || !objectDone.mark(o))
                        continue;
                    if ((objectMask != nullptr && !testBit(objectMask, o)) || !objectInside(o))
                        continue;
                    if (!m_query.append(objects, o))
                        return;
                }
            }
        }
    }
}

void RegionQuery::collectClusters(IndexList& clusters) {
    const u32 total = m_query.getTotalClusters();
    ArenaBits clusterDone(m_query, total);
    if (!clusterDone || !m_traversal.isReady()) {
        m_query.setError(ERROR_CAPACITY);
        return;
    }
    while (m_traversal.nextTile() != RegionTraversal::kNoTile) {
        const TomeTile& tile = *m_traversal.getTile();
        u32 leaf;
        i32 cells[2], count;
        while (m_traversal.nextLeaf(leaf, cells, &count)) {
            for (i32 k = 0; k < count; ++k) {
                const i32 local = tile.findCellCluster(u32(cells[k]));
                const u32 cluster = m_traversal.getFirstCluster() + u32(local);
                // A negative local index must be refused before the sum is used: with first
                // cluster 10, local -1 wraps to 9, which would pass the range test as a cluster of
                // another tile.
                if (local < 0 || cluster >= total || !clusterDone.mark(cluster))
                    continue;
                if (!m_query.append(clusters, cluster))
                    return;
            }
        }
    }
}

bool RegionQuery::hasAnyLeaf() {
    u32 leaf;
    while (m_traversal.nextTile() != RegionTraversal::kNoTile) {
        // Stops at the first leaf and leaves the traversal there, so a later collect on the same
        // object would miss what was passed.
        if (m_traversal.nextLeaf(leaf))
            return true;
    }
    return false;
}

i32 RegionQuery::walkAll() {
    u32 leaf;
    while (m_traversal.nextTile() != RegionTraversal::kNoTile) {
        while (m_traversal.nextLeaf(leaf)) {
        }
    }
    return -1;
}

namespace {

// The smaller of both counts, so neither the bits nor the cluster records are read past their end:
// 64 bits over 50 clusters give 50, 40 bits give 40.
u32 regionClusterEnd(const Query& query, const Region& region) {
    const u32 total = query.getTotalClusters();
    return region.getClusterBitCount() < total ? region.getClusterBitCount() : total;
}

// The objects of the region's clusters, from the cluster records, each once, by cluster.
void listClusterObjects(Query& query, const Region& region, IndexList& list) {
    const TomeData& data = *query.getData();
    const u32 objectCount = data.getObjectCount();
    ArenaBits objectDone(query, objectCount);
    if (!objectDone) {
        query.setError(ERROR_CAPACITY);
        return;
    }
    const u32 end = regionClusterEnd(query, region);
    for (u32 k = 0; k < end; ++k) {
        if (!region.testCluster(k))
            continue;
        const ArrayView objects = data.getClusterObjectsView(data.getClusterRecord(k));
        for (u32 j = 0; j < objects.count; ++j) {
            const u32 o = objects.word(j);
            // The order matters: append runs only for an object in range and newly marked, and
            // only its failure ends the listing.
            if (o < objectCount && objectDone.mark(o) && !query.append(list, o))
                return;
        }
    }
}

void listClusterBits(Query& query, const Region& region, IndexList& list) {
    const u32 end = regionClusterEnd(query, region);
    for (u32 k = 0; k < end; ++k) {
        if (region.testCluster(k) && !query.append(list, k))
            return;
    }
}

// Draws the leaves of the clusters listed from entry `first` on, each in its cluster's colour.
void drawListedClusters(Query& query, const IndexList& list, i32 first) {
    const u32 total = query.getTotalClusters();
    void* block = query.allocate(Region::bytesFor(total), false);
    if (block == nullptr)
        return;
    // The region is built in a block sized for all clusters, because its bits follow the object in
    // memory. It therefore needs the explicit destructor call before the block is released.
    Region* listed = new (block) Region(total);
    for (i32 i = first; i < list.getSize(); ++i)
        listed->setCluster(list.get(i));
    // With no clusters there are no bits, and a region without bits is unrestricted, so walking it
    // would not be limited to the listed clusters. The inner scope ends the walk, which refers to
    // the region, before the region is destroyed.
    if (listed->hasClusterBits()) {
        ArenaObject<RegionQuery> drawing(query, query, *listed, nullptr, true);
        if (drawing)
            drawing->walkAll();
    }
    listed->~Region();
    query.release(block);
}

} // namespace

void queryRegion(Query& query, const Region& region, IndexList* list, bool clusterMode) {
    if (list == nullptr || query.getData() == nullptr)
        return;
    // The list may already hold entries from earlier calls; only those added from here on are
    // drawn.
    const i32 first = list->getSize();
    // Bits alone decide the objects when there are no shapes. With shapes, object mode needs the
    // walk, since each object's bounds must be tested. Cluster mode lists the bits as they stand
    // whenever they exist.
    if (!clusterMode && region.hasClusterBits() && region.getShapeCount() == 0) {
        listClusterObjects(query, region, *list);
    } else if (clusterMode && region.hasClusterBits()) {
        listClusterBits(query, region, *list);
    } else {
        ArenaObject<RegionQuery> walk(query, query, region, nullptr, false);
        if (!walk) {
            query.setError(ERROR_CAPACITY);
            return;
        }
        if (clusterMode)
            walk->collectClusters(*list);
        else
            walk->collectObjects(*list, nullptr);
    }
    if (clusterMode && query.isDrawing(Query::DEBUG_CELL_BOXES))
        drawListedClusters(query, *list, first);
}

bool regionTouchesData(Query& query, const Region& region, const RegionShape& shape) {
    // The bits are shared, so the cut region needs no block of its own.
    Region cut;
    cut.copyFrom(region);
    if (!cut.addShape(shape))
        return false;
    if (!cut.hasClusterBits() || query.getData() == nullptr)
        return true;
    ArenaObject<RegionQuery> walk(query, query, cut, nullptr, false);
    // A walk that could not be made or is not ready counts as touching, so false from here means
    // that a completed walk found no leaf. The null test must stay first, as the other two use the
    // walk.
    return !walk || !walk->isReady() || walk->hasAnyLeaf();
}

} // namespace Kavro::Runtime
