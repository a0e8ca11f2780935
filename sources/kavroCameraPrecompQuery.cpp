// The precomputed query inputs that a camera's request carries when its cell has data
// bound: one record for all cameras, refilled by the API worker while it packs a request.
#include "kavroImpCamera.hpp"
#include "kavroMemory.hpp"
#include "kavroPrecompQueryData.hpp"
#include "kavroPrecompWrapper.hpp"

#include <new>

namespace Kavro {

constinit PrecompQueryData* ImpCamera::s_precompQueryData = nullptr;

PrecompQueryData* ImpCamera::queryPrecomp(const PrecompWrapper& wrapper) {
    if (!s_precompQueryData) {
        void* block = allocate(sizeof(PrecompQueryData), "ImpCamera s_precompQueryData");
        if (!block)
            return nullptr;
        // The region the record may name is not kept: no query of the traversal uses one.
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
    return &record;
}

void ImpCamera::releasePrecompQueryData() {
    if (!s_precompQueryData)
        return;
    deallocate(s_precompQueryData->objects);
    deallocate(s_precompQueryData);
    s_precompQueryData = nullptr;
}

} // namespace Kavro
