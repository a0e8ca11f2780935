/*
 * Checks that a 24-byte request still comes back on a 16-byte boundary.
 */
#include "kavroMemory.hpp"

#include <gtest/gtest.h>

using namespace Kavro;

TEST(Memory, AllocateIsSixteenByteAligned) {
    void* block = allocate(24, "test");
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 16, 0u);
    deallocate(block);
}
