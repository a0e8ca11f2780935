// One fuzz input through the Tome loader, the structure check and, for a block the check
// accepts, every accessor and lookup. Shared by the libFuzzer target and the corpus replay
// test, so that whatever the fuzzer finds is replayed on every build.
#pragma once

#include "kavroClusterGraphWorld.hpp"
#include "kavroQuery.hpp"
#include "kavroQueryMethod.hpp"
#include "kavroRegion.hpp"
#include "kavroRegionScene.hpp"
#include "kavroSimdFrustum.hpp"
#include "kavroTomeScenes.hpp"
#include "kavroTomeValidator.hpp"

#include <memory>
#include <vector>

namespace Kavro::Test {

namespace Detail {

// The searches over the cluster graph between two points and around one.
inline u64 touchClusterSearches(Runtime::Query& query, const Runtime::Vector3& a, const Runtime::Vector3& b) {
    using namespace Runtime;
    // Allocation unit for the Region's backing store: a vector of these starts on a 16-byte
    // boundary, which a vector of plain bytes does not promise.
    struct alignas(16) Chunk {
        u8 bytes[16];
    };
    const u32 clusters = query.getTotalClusters();
    // The division rounds down and the extra chunk covers the remainder: 40 bytes give 2 + 1
    // chunks, or 48 bytes. The Region is constructed inside this vector, so the vector must
    // outlive every use of it.
    std::vector<Chunk> block(Region::bytesFor(clusters) / sizeof(Chunk) + 1);
    Region* region = new (block.data()) Region(clusters);
    Vector3 points[16];
    PathList path(points, 16);
    u64 sum = u32(query.queryShortestPath(0, &path, region, &a, &b)) + u32(path.getCount());
    const f32 radius = (b - a).length();
    // Both passes reuse one region, first with the PVS method bit and then with no method bits.
    for (u32 methods : {u32(METHOD_PVS), 0u})
        sum += u32(query.queryClustersNearPoint(methods, region, &a, radius)) + u32(region->testCluster(0));
    // The PVS rows of the leaves around a, with the region taking their clusters.
    std::vector<u32> storage(64);
    IndexList objects(storage.data(), 64);
    query.setRegion(region);
    sum += u32(query.queryFromPoint(0, &objects, nullptr, &a, radius)) + u32(objects.getSize());
    // The query outlives this function while the region's storage is a local vector, so the region
    // has to be unset before returning or the query would keep a dangling pointer.
    query.setRegion(nullptr);
    return sum;
}

// The region queries over the whole box, around its centre, from a camera, and over every
// cluster.
inline u64 touchRegionQueries(Runtime::Query& query, const Runtime::Vector3& lo, const Runtime::Vector3& hi) {
    using namespace Runtime;
    // Backs a Region in the same way as the chunk in touchClusterSearches.
    struct alignas(16) Chunk {
        u8 bytes[16];
    };
    const Vector3 centre = (lo + hi) * 0.5f;
    std::vector<u32> storage(64);
    IndexList list(storage.data(), 64);
    u64 sum = u32(query.queryObjectsInBox(&list, lo, hi)) + u32(list.getSize());
    // The radius is a quarter of the box diagonal: for a box of side 10 the diagonal is about 17.3
    // and the radius about 4.3.
    sum += u32(query.queryClustersInSphere(&list, centre, (hi - lo).length() * 0.25f)) + u32(list.getSize());
    sum += u32(query.queryObjectsAtPoint(&list, centre)) + u32(query.queryClustersAtPoint(&list, centre));
    CameraTransform camera;
    sum += u32(query.queryClustersInFrustum(&list, &camera)) + u32(list.getSize());
    const u32 clusters = query.getTotalClusters();
    std::vector<Chunk> block(Region::bytesFor(clusters) / sizeof(Chunk) + 1);
    Region* region = new (block.data()) Region(clusters);
    // Every cluster is set first so that the next two queries run on a full region; the sphere is
    // then added to that same region without clearing it.
    region->setAllClusters();
    sum += u32(query.queryObjectsInRegion(&list, region)) + u32(query.queryClustersInRegion(&list, region));
    region->addShape(RegionShape::sphere(centre, 1.0f));
    // The box from lo to centre has the sphere's centre as one of its corners.
    sum += u32(query.queryObjectsInRegion(&list, region)) + u32(query.regionTouchesBox(region, lo, centre));
    return sum;
}

// Reads everything a validated block lets a caller reach; the sum keeps the reads alive.
inline u64 touchAccessors(const Tome& tome, Runtime::Query& query) {
    using namespace Runtime;
    u64 sum = 0;
    const TomeData* data = tome.getData();
    for (i32 s = 0; s <= 7; ++s)
        sum += tome.getStatistic(s);
    // 1001 is the id of object 0 in makeT1, so seeds from that scene can hit; gate 7 differs from
    // the id 5 that the shared seed scene uses.
    sum += u32(tome.findObject(1001)) + u32(tome.findGate(7)) + tome.getObjectUserId(0) + tome.getGateUserId(0);
    sum += data->getTotalCells() + data->getTotalClusters() + data->getGlobalObjectCount();
    ArrayView bounds = data->getObjectBoundsView();
    // The float is compared rather than converted, because input bytes may hold a NaN or a huge
    // value and casting those to an integer is undefined.
    for (u32 i = 0; i < bounds.count; ++i)
        sum += u32(bounds.floatAt(i, 3) == 1.0f);
    for (u32 k = 0; k < data->getTotalClusters(); ++k) {
        RecordRanges r = data->getClusterRecord(k);
        ArrayView portals = data->getClusterPortalsView(r), objects = data->getClusterObjectsView(r);
        for (u32 i = 0; i < portals.count; ++i)
            sum += Portal::read(portals.element(i)).getTargetLocal();
        for (u32 i = 0; i < objects.count; ++i)
            sum += objects.word(i);
        // These are left uninitialised and are read only when splitClusterIndex returns true.
        u32 tile, slot, local;
        sum += query.splitClusterIndex(i32(k), tile, slot, local) ? tile + slot + local : 0;
    }
    for (u32 j = 0; j < data->getStoredTileCount(); ++j) {
        const TomeTile* tile = tome.getTile(i32(j));
        // A stored tile index can still yield no tile, and everything below dereferences it.
        if (!tile)
            continue;
        u32 leaves = tile->getLeafCount();
        // The group map is fetched once per tile and handed to each leaf lookup.
        ArrayView groups = tile->getPvsGroupMapView(leaves);
        // Leaf maps; finding a shared leaf's candidates counts the shared leaves before it,
        // so only the first leaves go through that.
        for (u32 leaf = 0; leaf < leaves; ++leaf) {
            sum += u32(tile->getLeafCellEntry(leaf)) + u32(tile->getLeafPvsGroup(groups, leaf));
            // The leaves preceding leaves 0 to 47 add up to 0 + 1 + ... + 47 = 1128, so the
            // counting stays bounded however many leaves the input declares.
            if (leaf < 48) {
                i32 cells[2];
                sum += u32(tile->getLeafCells(leaf, cells));
                // The same corner is asked of each leaf tried, so the lookup also sees points
                // outside the leaf.
                sum += u32(tile->getLeafCellForPoint(leaf, tile->getMin()));
            }
        }
        for (u32 c = 0; c < tile->getCellCount(); ++c) {
            RecordRanges r = tile->getCellRecord(c);
            ArrayView portals = tile->getCellPortalsView(r), objects = tile->getCellObjectsView(r);
            for (u32 i = 0; i < portals.count; ++i) {
                Portal p = Portal::read(portals.element(i));
                Vector3 a, b;
                // The rectangle is decoded against the tile's own bounds, and the comparison below
                // again avoids turning an arbitrary float into an integer.
                p.decodeRect(tile->getMin(), tile->getMax(), a, b);
                sum += u32(a.x == b.x);
            }
            for (u32 i = 0; i < objects.count; ++i)
                sum += objects.word(i);
            Vector3 lo, hi;
            sum += tile->decodeQuantizedBox(c, lo, hi);
            sum += u32(tile->findCellCluster(c));
        }
        for (u32 k = 0; k < tile->getClusterCount(); ++k) {
            u32 first, end;
            tile->getClusterCells(k, first, end);
            sum += end - first;
        }
        for (u32 row = 0; row < tile->getPvsRowCount(); ++row) {
            // Packed rows are read one block at a time, both the words and the column mask;
            // unpacked tiles skip this and are read as one view after the loop.
            if (tile->isPacked()) {
                PvsBlock block = tile->getPvsBlock(row);
                for (u32 i = 0; i < block.block.count; ++i)
                    sum += block.block.word(i);
                for (u32 i = 0; i < block.columnMask.count; ++i)
                    sum += block.columnMask.word(i);
            }
        }
        // The plain view is requested only for an unpacked tile; a packed one gets an empty view,
        // so the loop below does nothing.
        ArrayView plain = tile->isPacked() ? ArrayView() : tile->getPlainPvsView();
        for (u32 i = 0; i < plain.count; ++i)
            sum += plain.word(i);
        sum += tile->getPvsDataSize() + tile->getCellDataSize();
    }
    // Point lookups at the box corners and centre, and the bit conversions.
    Vector3 lo = data->getMin(), hi = data->getMax();
    // The order matters further down: points[2], the centre, and points[0], the low corner, become
    // the two ends of the cluster searches, which makes their radius half the box diagonal.
    Vector3 points[3] = {lo, hi, (lo + hi) * 0.5f};
    for (const Vector3& p : points) {
        CellLocation at;
        // The lookup takes a pointer to the first coordinate and reads the vector as three
        // consecutive floats.
        query.findCell(at, &p.x);
        sum += at.cell + query.findCluster(&p.x);
    }
    // Every bit is set, including those past the last cell: with 2 cells, bits 2 to 31 of the
    // first word are set too. The spare word in each vector keeps clusterBits[0] valid even when
    // there are no clusters.
    std::vector<u32> cellBits(wordsForBits(data->getTotalCells()) + 1, ~0u);
    std::vector<u32> clusterBits(wordsForBits(data->getTotalClusters()) + 1, 0);
    query.cellBitsToClusterBits(clusterBits.data(), cellBits.data());
    sum += clusterBits[0];
    CameraTransform camera;
    SimdFrustum frustum(camera);
    std::vector<u32> listStorage(64);
    IndexList list(listStorage.data(), 64);
    list.testPresent();
    query.collectGlobalObjects(&list, &frustum, nullptr);
    sum += u32(list.getSize());
    sum += touchClusterSearches(query, points[2], points[0]);
    sum += touchRegionQueries(query, lo, hi);
    return sum;
}

} // namespace Detail

// Runs one input; returns whether the structure check accepted it.
inline bool exerciseTomeInput(const u8* data, size_t size) {
    using namespace Runtime;
    // One Query serves all inputs, so each call has to unbind it before its tome is freed.
    static std::unique_ptr<Query> query = std::make_unique<Query>();
    // The loader takes a 32-bit size; without this test the cast would wrap, turning 0x100000000
    // into 0.
    if (size > 0xFFFFFFFFu)
        return false;
    Tome* tome = loadTomeFromMemory(data, u32(size), nullptr);
    if (!tome)
        return false;
    // The accessors run only behind this check, since they follow counts and offsets taken from
    // the input.
    bool accepted = validateTomeStructure(tome) == TOME_OK;
    if (accepted) {
        query->bindTome(tome);
        volatile u64 sink = Detail::touchAccessors(*tome, *query);
        std::vector<const TomeTile*> tiles;
        const TomeData* d = tome->getData();
        // The cap keeps an input with a huge tile count from growing the vector without limit.
        // With 5000 tiles the loop stops at 4096, the sizes differ and the second pass is skipped.
        for (u32 t = 0; t < d->getTileCount() && t < 4096; ++t)
            tiles.push_back(tome->getTile(i32(d->mapTileIndex(t, 0))));
        if (tiles.size() == d->getTileCount()) {
            // Repeats all the reads with the query bound to the data and a table of tile pointers
            // instead of the tome. The table must stay alive until the query is unbound.
            query->bindData(d, tiles.data());
            sink = sink + Detail::touchAccessors(*tome, *query);
        }
        (void)sink;
        // Unbinding comes before the sections are stripped and the tome is freed, so the
        // long-lived query is not left bound to a changed or released block.
        query->bindTome(nullptr);
        tome->stripOptionalSections();
        // The block must still pass after stripping, so the result is true only if both checks
        // succeed.
        accepted = validateTomeStructure(tome) == TOME_OK;
    }
    freeTome(tome, nullptr);
    return accepted;
}

// The builder's scenes, native and byte-swapped: the fuzzer's seeds.
inline std::vector<std::vector<u8>> tomeSeedInputs() {
    // makeChain(5) gives one tile of 32 cells, and makeGrid(2, 3) spreads the same number over 4
    // tiles of 8.
    std::vector<TomeWorld> worlds{makeT1(), makeT1Packed(), makeT2(), makeChain(5), makeGrid(2, 3)};
    TomeWorld shared = makeT1();
    // Two split levels make four leaves over the two cells, so the leaf maps below need four
    // entries each: leaves 0 and 1 go to cell 0, leaves 2 and 3 to cell 1.
    shared.tiles[0].tree = WorldTree::grid({0, 1});
    shared.tiles[0].leafCell = {0, 0, 1, 1};
    shared.tiles[0].leafGroup = {0, 0, 1, 1};
    shared.tiles[0].shared[1] = {1, {{{2, 0, 0}, {2, 1, 0}, {2, 0, 1}}}};
    shared.globalObjects = {1};
    shared.gateIds = {5};
    shared.optionalBytes11 = 16;
    shared.portalGraph = true;
    worlds.push_back(shared);
    // Packs all four tiles of makeT2, where makeT1Packed has just one, so compressed rows are also
    // read in a world with portals across tile faces.
    TomeWorld compressed = makeT2();
    for (WorldTile& t : compressed.tiles)
        t.packed = true;
    worlds.push_back(compressed);
    worlds.push_back(makeRandomClusterGraph(3, 2, 2, 1));
    worlds.push_back(makeRegionWorld(1));
    std::vector<std::vector<u8>> seeds;
    for (const TomeWorld& w : worlds) {
        // Each world adds two neighbouring seeds, native then swapped, so the nine worlds give 18.
        TomeBytes b = buildTome(w);
        seeds.push_back(b.bytes());
        seeds.push_back(b.swapped().bytes());
    }
    return seeds;
}

} // namespace Kavro::Test
