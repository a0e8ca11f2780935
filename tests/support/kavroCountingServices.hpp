// A counting fake of the host's SystemServices for tests.
#pragma once

#include "kavroLibraryDefs.hpp"

#include <atomic>
#include <cstdlib>

namespace Kavro {

// Host services over malloc/free that count the blocks taken and given back.
class CountingServices : public QZ::LibraryDefs::SystemServices {
public:
    void* allocateMemory(unsigned int bytes) override {
        allocations.fetch_add(1);
        return std::malloc(bytes);
    }

    void releaseMemory(void* block) override {
        if (block)
            releases.fetch_add(1);
        std::free(block);
    }

    int outstanding() const { return allocations.load() - releases.load(); }

    std::atomic<int> allocations{0};
    std::atomic<int> releases{0};
};

} // namespace Kavro
