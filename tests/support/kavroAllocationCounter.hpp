// Counts the allocate and deallocate calls made since it was constructed.
#pragma once

#include "kavroMemory.hpp"

namespace KavroTest {

class AllocationCounter {
public:
    AllocationCounter() { reset(); }
    void reset() {
        m_allocs = Kavro::g_allocCount.load();
        m_frees = Kavro::g_freeCount.load();
    }
    Kavro::u32 allocs() const { return Kavro::g_allocCount.load() - m_allocs; }
    Kavro::u32 frees() const { return Kavro::g_freeCount.load() - m_frees; }

private:
    Kavro::u32 m_allocs = 0;
    Kavro::u32 m_frees = 0;
};

} // namespace KavroTest
