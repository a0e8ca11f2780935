// A Region in a caller-owned block with room for the bits of `capacity` clusters, as a host
// makes one; reads its bits back as a set.
#pragma once

#include "kavroRegion.hpp"

#include <set>
#include <vector>

namespace Kavro::Test {

class RegionBlock {
public:
    explicit RegionBlock(u32 capacity) : m_storage(Runtime::Region::bytesFor(capacity) / sizeof(Chunk) + 1) {
        m_region = new (m_storage.data()) Runtime::Region(capacity);
    }
    ~RegionBlock() { m_region->~Region(); }
    RegionBlock(const RegionBlock&) = delete;
    RegionBlock& operator=(const RegionBlock&) = delete;

    Runtime::Region* get() { return m_region; }
    std::set<u32> clusters(u32 n) const {
        std::set<u32> out;
        for (u32 c = 0; c < n; ++c)
            if (m_region->testCluster(c))
                out.insert(c);
        return out;
    }

private:
    struct alignas(16) Chunk {
        u8 b[16];
    };
    std::vector<Chunk> m_storage;
    Runtime::Region* m_region;
};

} // namespace Kavro::Test
