/*
 * Takes the global heap through init, allocation and exit over a fake host that records the calls
 * it receives. The fixture shuts memory down before it installs the fake, so the chunks a test
 * uses come from that host and go back to it. Most checks compare the heap's own figures with what
 * the host has recorded. The last two tests cover the services pointer and the processor queries
 * without the fixture.
 */
#include "kavroFakeHostServices.hpp"
#include "kavroFreshProcess.hpp"
#include "kavroHeap.hpp"
#include "kavroMemory.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <vector>

using namespace Kavro;
using Kavro::Test::FakeHostServices;
using Kavro::Test::ScopedSystemServices;

namespace {

uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// g_heap over a counting host, starting as after Library::exit: no lock, no chunks.
class MemoryTest : public testing::Test {
protected:
    void SetUp() override {
        // Runs before the fake is installed, so that chunks from an earlier host are not handed
        // back to this one.
        exitMemory();
        m_scope.emplace(&m_host);
    }
    void TearDown() override {
        EXPECT_EQ(g_heap.inconsistency(), nullptr);
        // The chunks must go back while the fake is still installed, so the scope is ended after
        // this.
        exitMemory();
        m_scope.reset();
    }

    // Declared before m_scope, which is given its address, so that it is destroyed after it.
    FakeHostServices m_host;
    std::optional<ScopedSystemServices> m_scope;
};

TEST_F(MemoryTest, ExitWithLiveBlocksThenInitStartsFromAnEmptyHeap) {
    initMemory();
    // The lock's own block takes the first chunk from the installed host.
    ASSERT_NE(g_memoryMutex, nullptr);
    EXPECT_EQ(m_host.allocateCalls(), 1u);
    EXPECT_EQ(getMemoryUsed(), Heap::kMinChunkSize);

    std::vector<void*> newestFirst;
    // A chunk is recorded when the host's newest live block changes. The 16 bytes fit in the first
    // chunk, recorded because the list is empty; 100000 and 150000 each bring a new chunk, and 300
    // fits in space already held. That makes three.
    for (size_t size : {16u, 100000u, 300u, 150000u}) {
        ASSERT_NE(allocate(size, "test"), nullptr);
        if (newestFirst.empty() || m_host.live().back().raw != newestFirst.front())
            newestFirst.insert(newestFirst.begin(), m_host.live().back().raw);
    }
    EXPECT_EQ(newestFirst.size(), 3u);
    EXPECT_EQ(getMemoryUsed(), m_host.outstandingBytes());

    exitMemory();
    EXPECT_EQ(g_memoryMutex, nullptr);
    EXPECT_EQ(getMemoryUsed(), 0u);
    EXPECT_EQ(m_host.outstandingBytes(), 0u);
    ASSERT_EQ(m_host.released().size(), newestFirst.size());
    // Exit gives the chunks back newest first, although the blocks in them were not freed.
    for (size_t i = 0; i < newestFirst.size(); ++i)
        EXPECT_EQ(m_host.released()[i].raw, newestFirst[i]);

    initMemory();
    EXPECT_EQ(getMemoryUsed(), Heap::kMinChunkSize);
    EXPECT_EQ(m_host.live().size(), 1u);
}

TEST_F(MemoryTest, CountersCountCallsAndNonNullFrees) {
    initMemory();
    // Differences are compared because the counters need not start at zero.
    u32 allocs = g_allocCount, frees = g_freeCount;
    // A request for 0 bytes gives a real block, so freeing it counts, while freeing null does not.
    void* a = allocate(0, "test");
    void* b = allocate(40, "test");
    deallocate(nullptr);
    deallocate(a);
    EXPECT_EQ(g_allocCount - allocs, 2u);
    EXPECT_EQ(g_freeCount - frees, 1u);

    // A refused request still counts as a call.
    m_host.allowCalls(0);
    // One megabyte does not fit in the chunk already held, so the heap has to ask the host, which
    // now refuses.
    EXPECT_EQ(allocate(1u << 20, "test"), nullptr);
    EXPECT_EQ(g_allocCount - allocs, 3u);
    deallocate(b);
    EXPECT_EQ(g_freeCount - frees, 2u);
}

TEST_F(MemoryTest, AlignedVariantGives128ByteAlignedBlocks) {
    // Without initMemory there is no lock, and the heap works all the same.
    u32 used = g_heap.usedBytes();
    for (size_t size : {0u, 1u, 127u, 128u, 5000u}) {
        void* p = allocateAligned(size, "test");
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(addressOf(p) % 128, 0u);
        // Filling the whole block makes an overlap with the heap's own records show up in the
        // check that follows.
        std::memset(p, 0xC3, size);
        EXPECT_EQ(g_heap.inconsistency(), nullptr);
        deallocateAligned(p);
        EXPECT_EQ(g_heap.usedBytes(), used) << "size " << size;
    }
    deallocateAligned(nullptr);
    // Adding, say, 128 bytes of alignment room to this size would wrap round to 27. The request
    // has to fail without a host call, so the count stays at one for each of the five sizes above.
    EXPECT_EQ(allocateAligned(SIZE_MAX - 100, "test"), nullptr);
    EXPECT_EQ(m_host.allocateCalls(), 5u);
}

// The latch is never reset, so the first call of a process is checked in a process of its own.
TEST_F(MemoryTest, ReportErrorFormatsOnceOnly) {
    KavroTest::expectInFreshProcess([this] {
        reportError("Assertion failed", "kavroThing.cpp", 42, "bad index");
        reportError("Assertion failed", "kavroOther.cpp", 7, "second");
        ASSERT_EQ(m_host.errors().size(), 1u);
        EXPECT_EQ(m_host.errors()[0], "Assertion failed in file kavroThing.cpp, line 42\n.bad index\n");
    });
}

TEST(SystemServicesTest, NullSelectsTheDefault) {
    FakeHostServices host;
    ScopedSystemServices scope(&host);
    EXPECT_EQ(g_systemServices, &host);
    // Null puts the built-in services back instead of leaving a null pointer for the next caller.
    System::setSystemServices(nullptr);
    EXPECT_EQ(g_systemServices, &g_defaultSystemServices);
}

TEST(SystemTest, ProcessorFeaturesAndCycleCounter) {
    // Every x86 processor this library runs on has conditional moves.
    EXPECT_EQ(g_cpuFeatures, System::kCpuFeatureCmov);
    EXPECT_EQ(System::getCycleFrequency(), 2500000000u);
    u64 first = System::readCycleCounter();
    EXPECT_GT(System::readCycleCounter(), first);
}

} // namespace
