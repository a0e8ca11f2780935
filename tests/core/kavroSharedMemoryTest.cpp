// The shared-memory family of the system layer: each copy moves exactly its bytes, in
// either direction, and is complete when it returns, so the two waits have nothing to do.
#include "kavroSystem.hpp"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

using namespace Kavro;

namespace {

TEST(SharedMemory, CopiesAreCompleteWhenTheyReturn) {
    using Copy = void (*)(void*, const void*, size_t);
    struct Case {
        const char* name;
        Copy copy;
        void (*wait)();
    };
    const Case cases[] = {
        {"getData", System::getData, System::waitForGets},
        {"getDataAligned", System::getDataAligned, System::waitForGets},
        {"putData", System::putData, System::waitForPuts},
        {"putDataAligned", System::putDataAligned, System::waitForPuts},
    };
    alignas(16) std::array<u8, 48> source;
    std::iota(source.begin(), source.end(), u8(1));
    for (const Case& c : cases) {
        for (size_t bytes : {size_t(0), size_t(4), size_t(16), size_t(32)}) {
            alignas(16) std::array<u8, 48> target{};
            c.copy(target.data(), source.data(), bytes);
            // Nothing is outstanding: waiting changes nothing and returns.
            c.wait();
            for (size_t i = 0; i < target.size(); ++i)
                ASSERT_EQ(target[i], i < bytes ? source[i] : 0) << c.name << " " << bytes << " byte " << i;
        }
    }
    const u32 word = 0x12345678u;
    EXPECT_EQ(System::getUInt32(&word), word);
}

} // namespace
