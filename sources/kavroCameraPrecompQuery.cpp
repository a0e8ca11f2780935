// The precomputed query inputs that a camera's request carries when its cell has data
// bound: one record for all cameras, refilled by the API worker while it packs a request.
#include "kavroImpCamera.hpp"
#include "kavroMemory.hpp"
#include "kavroPrecompQueryData.hpp"
#include "kavroPrecompWrapper.hpp"
#include "kavroRegion.hpp"
#include "kavroTome.hpp"

#include <algorithm>
#include <new>

namespace Kavro {

namespace {

// Cluster bits the record's region block holds.
constinit u32 s_regionClusters = 0;

void deleteRegion(Runtime::Region* region) {
    if (!region)
        return;
    region->~Region();
    deallocate(region);
}

// An empty region in a block of the library's default size, larger when the data has more
// clusters than that holds; null when the block is refused (nothing in a request needs it).
Runtime::Region* newRegion(u32 clusters) {
    const u32 bytes = std::max(Runtime::Region::kDefaultBlockSize, Runtime::Region::bytesFor(clusters));
    void* block = allocate(bytes, "ImpCamera region");
    s_regionClusters = block ? Runtime::Region::clustersFor(bytes) : 0;
    if (!block)
        return nullptr;
    Runtime::Region* region = new (block) Runtime::Region(s_regionClusters);
    region->clear();
    return region;
}

} // namespace

constinit PrecompQueryData* ImpCamera::s_precompQueryData = nullptr;

PrecompQueryData* ImpCamera::queryPrecomp(const PrecompWrapper& wrapper) {
    if (!s_precompQueryData) {
        void* block = allocate(sizeof(PrecompQueryData), "ImpCamera s_precompQueryData");
        if (!block)
            return nullptr;
        s_precompQueryData = new (block) PrecompQueryData();
    }
    PrecompQueryData& record = *s_precompQueryData;
    const i32 n = wrapper.getObjectCount();
    if (n > record.objectsCapacity) {
        // The array never shrinks: data with fewer objects uses the front of it.
        deallocate(record.objects);
        record.objects = static_cast<u32*>(allocate(size_t(n) * sizeof(u32), "..\\sources\\kavroImpCamera"));
        record.objectsCapacity = record.objects ? n : 0;
        if (!record.objects)
            return nullptr;
    }
    wrapper.getQueryData(record);
    // The region is made once, and again only for data with more clusters than its block
    // holds, so that a reset to the data's cluster count always finds room for the bits.
    const u32 clusters = record.data->getTotalClusters();
    if (!record.region || clusters > s_regionClusters) {
        deleteRegion(record.region);
        record.region = newRegion(clusters);
    }
    return &record;
}

void ImpCamera::releasePrecompQueryData() {
    if (!s_precompQueryData)
        return;
    deallocate(s_precompQueryData->objects);
    deleteRegion(s_precompQueryData->region);
    s_regionClusters = 0;
    deallocate(s_precompQueryData);
    s_precompQueryData = nullptr;
}

} // namespace Kavro
