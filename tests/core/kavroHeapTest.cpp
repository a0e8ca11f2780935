#include "kavroFakeHostServices.hpp"
#include "kavroHeap.hpp"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <random>
#include <vector>

using namespace Kavro;
using Kavro::Test::FakeHostServices;
using Kavro::Test::ScopedSystemServices;

namespace {

constexpr bool k32Bit = sizeof(void*) == 4;

uintptr_t addressOf(const void* p) { return reinterpret_cast<uintptr_t>(p); }

// A standalone heap over a counting host; everything must be back with the host at the end.
class HeapTest : public testing::Test {
protected:
    explicit HeapTest(size_t misalignment = 0) : m_host(FakeHostServices::kNoLimit, misalignment) {}

    void TearDown() override {
        EXPECT_EQ(m_heap.inconsistency(), nullptr);
        m_heap.releaseAll();
        EXPECT_EQ(m_host.outstandingBytes(), 0u);
    }

    // Bytes that one allocation of size takes from the heap's blocks.
    u32 blockBytes(size_t size) {
        u32 before = m_heap.usedBytes();
        void* p = m_heap.allocate(size);
        u32 taken = m_heap.usedBytes() - before;
        m_heap.release(p);
        return taken;
    }

    FakeHostServices m_host;
    ScopedSystemServices m_scope{&m_host};
    Heap m_heap;
};

TEST_F(HeapTest, BlockSizesPerTarget) {
    struct Case {
        size_t size;
        u32 bytes32;
        u32 bytes64;
    };
    const Case cases[] = {
        {0, 16, 32}, {8, 16, 32}, {9, 32, 32}, {16, 32, 32}, {17, 32, 48},
        {24, 32, 48}, {25, 48, 48}, {100, 112, 128}, {1000, 1008, 1024},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(blockBytes(c.size), k32Bit ? c.bytes32 : c.bytes64) << "size " << c.size;
        void* p = m_heap.allocate(c.size);
        EXPECT_EQ(addressOf(p) % 16, 0u);
        std::memset(p, 0xA5, c.size);
        EXPECT_EQ(m_heap.inconsistency(), nullptr) << "size " << c.size;
        m_heap.release(p);
    }
    if (k32Bit) {
        EXPECT_EQ(Heap::kBlockHeaderSize, 8u);
        EXPECT_EQ(Heap::kChunkHeaderSize, 16u);
        EXPECT_EQ(Heap::kChunkExtra, 80u);
    }
    // Every small request was served from one 64 KB chunk at a time.
    for (size_t request : m_host.requests())
        EXPECT_EQ(request, Heap::kMinChunkSize);
}

TEST_F(HeapTest, SplitGivesOutTheTailOfTheFreeBlock) {
    void* a = m_heap.allocate(100);
    void* b = m_heap.allocate(100);
    ASSERT_EQ(m_host.live().size(), 1u);
    u32 need = blockBytes(100);
    // The first block is the top of the chunk: between its end and the end of the host's
    // raw block there is room for the end marker and the rounding to 16 bytes, no more.
    const FakeHostServices::Block& raw = m_host.live()[0];
    const uintptr_t aEnd = addressOf(a) - Heap::kBlockHeaderSize + need;
    ASSERT_LE(aEnd, addressOf(raw.raw) + raw.bytes);
    EXPECT_LT(addressOf(raw.raw) + raw.bytes - aEnd, Heap::kBlockHeaderSize + 16);
    // Each later block is taken from the tail of what is left, right below the last.
    void* c = m_heap.allocate(100);
    EXPECT_EQ(addressOf(b) + need, addressOf(a));
    EXPECT_EQ(addressOf(c) + need, addressOf(b));
    m_heap.release(c);
    m_heap.release(b);
    m_heap.release(a);
}

TEST_F(HeapTest, SplitOnlyWhenTheRestCanBeAFreeBlock) {
    void* above = m_heap.allocate(300);
    void* hole = m_heap.allocate(200);
    void* below = m_heap.allocate(300);
    u32 holeBytes = blockBytes(200);
    m_heap.release(hole);

    // Exact fit: the same block comes back whole.
    u32 used = m_heap.usedBytes();
    EXPECT_EQ(m_heap.allocate(200), hole);
    EXPECT_EQ(m_heap.usedBytes() - used, holeBytes);
    m_heap.release(hole);

    // 16 bytes short: a 16-byte rest is a block on 32-bit (split, tail taken) but too small
    // for a free block's links on x86-64 (whole block taken).
    used = m_heap.usedBytes();
    void* shorter = m_heap.allocate(200 - 16);
    if (k32Bit) {
        EXPECT_EQ(addressOf(shorter), addressOf(hole) + 16);
        EXPECT_EQ(m_heap.usedBytes() - used, holeBytes - 16);
    } else {
        EXPECT_EQ(shorter, hole);
        EXPECT_EQ(m_heap.usedBytes() - used, holeBytes);
    }
    EXPECT_EQ(m_heap.inconsistency(), nullptr);
    m_heap.release(shorter);
    m_heap.release(above);
    m_heap.release(below);
}

// A block 16 bytes above need at the head of a bin does not end the walk: an exact fit
// further down the same bin is the best fit, on both targets.
TEST_F(HeapTest, BestFitWalksPastABlockSixteenBytesTooLarge) {
    void* guard0 = m_heap.allocate(300);
    void* exact = m_heap.allocate(200);
    void* guard1 = m_heap.allocate(300);
    void* larger = m_heap.allocate(200 + 16);
    void* guard2 = m_heap.allocate(300);
    const u32 need = blockBytes(200);
    ASSERT_EQ(blockBytes(200 + 16), need + 16);
    m_heap.release(exact);
    m_heap.release(larger);  // now the head of the same bin

    u32 used = m_heap.usedBytes();
    EXPECT_EQ(m_heap.allocate(200), exact);
    EXPECT_EQ(m_heap.usedBytes() - used, need);
    EXPECT_EQ(m_heap.inconsistency(), nullptr);
    for (void* p : {exact, guard0, guard1, guard2})
        m_heap.release(p);
}

TEST_F(HeapTest, ReleasingTheOnlyBlockReturnsTheChunk) {
    void* p = m_heap.allocate(1000);
    ASSERT_EQ(m_host.live().size(), 1u);
    void* raw = m_host.live()[0].raw;
    EXPECT_EQ(m_heap.hostBytes(), Heap::kMinChunkSize);
    m_heap.release(p);
    ASSERT_EQ(m_host.released().size(), 1u);
    EXPECT_EQ(m_host.released()[0].raw, raw);
    EXPECT_EQ(m_heap.hostBytes(), 0u);
    EXPECT_EQ(m_heap.usedBytes(), 0u);
    EXPECT_EQ(m_heap.binMask(), 0u);
}

TEST_F(HeapTest, ThreeWayCoalesce) {
    // Successive blocks lie below each other: a at the chunk's end, then b, c, d.
    const size_t size = 500;
    void* a = m_heap.allocate(size);
    void* b = m_heap.allocate(size);
    void* c = m_heap.allocate(size);
    void* d = m_heap.allocate(size);
    u32 need = blockBytes(size);
    m_heap.release(a);
    m_heap.release(c);
    m_heap.release(b);
    EXPECT_EQ(m_heap.inconsistency(), nullptr);

    // One free block spans c, b and a: an exact fit for all three comes back at c.
    u32 used = m_heap.usedBytes();
    void* merged = m_heap.allocate(3 * need - Heap::kBlockHeaderSize);
    EXPECT_EQ(merged, c);
    EXPECT_EQ(m_heap.usedBytes() - used, 3 * need);
    m_heap.release(merged);

    // d's release joins the rest of the chunk: the chunk goes back.
    m_heap.release(d);
    EXPECT_EQ(m_host.live().size(), 0u);
    EXPECT_EQ(m_heap.hostBytes(), 0u);
}

TEST_F(HeapTest, ReleaseAllReturnsChunksNewestFirst) {
    std::vector<void*> raws;
    for (size_t size : {100000u, 200000u, 70000u}) {
        ASSERT_NE(m_heap.allocate(size), nullptr);
        raws.insert(raws.begin(), m_host.live().back().raw);
    }
    m_heap.releaseAll();
    ASSERT_EQ(m_host.released().size(), raws.size());
    for (size_t i = 0; i < raws.size(); ++i)
        EXPECT_EQ(m_host.released()[i].raw, raws[i]);
    EXPECT_EQ(m_heap.hostBytes(), 0u);
    EXPECT_EQ(m_heap.usedBytes(), 0u);
    EXPECT_EQ(m_heap.binMask(), 0u);
    EXPECT_EQ(m_heap.inconsistency(), nullptr);
    // The emptied heap starts again from a new chunk.
    void* p = m_heap.allocate(10);
    EXPECT_EQ(m_host.live().size(), 1u);
    m_heap.release(p);
}

TEST_F(HeapTest, RequestsThatRefuseOrCannotBeServedReturnNull) {
    struct Case {
        size_t size;
        size_t hostCalls;
    };
    const Case cases[] = {
        {100, 1},
        {0x80000000u, 1},
        {Heap::kMaxRequest, 1},
        {Heap::kMaxRequest + 1, 0},
        {0xFFFFFFF0u, 0},
        {SIZE_MAX, 0},
        {SIZE_MAX - 15, 0},
    };
    FakeHostServices refusing(0);
    ScopedSystemServices scope(&refusing);
    for (const Case& c : cases) {
        size_t calls = refusing.allocateCalls();
        EXPECT_EQ(m_heap.allocate(c.size), nullptr) << "size " << c.size;
        EXPECT_EQ(refusing.allocateCalls() - calls, c.hostCalls) << "size " << c.size;
    }
    // The largest request asks the host for the largest block it can be asked for.
    EXPECT_EQ(refusing.requests()[2], size_t(UINT_MAX));
    EXPECT_EQ(m_heap.hostBytes(), 0u);
    EXPECT_EQ(m_heap.inconsistency(), nullptr);
}

// The chunk of a request too large for 64 KB is exactly size + kChunkExtra, and holds the
// block however the host's raw block is aligned.
class HeapChunkSizeTest : public testing::WithParamInterface<size_t>, public HeapTest {
protected:
    HeapChunkSizeTest() : HeapTest(GetParam()) {}
};

TEST_P(HeapChunkSizeTest, LargeRequestTakesSizePlusExtra) {
    EXPECT_EQ(Heap::kChunkExtra, k32Bit ? 80u : 128u);
    const size_t limit = Heap::kMinChunkSize - Heap::kChunkExtra;
    std::vector<size_t> sizes = {limit, limit + 1};
    for (size_t size = 100000; size < 100000 + 32; ++size)
        sizes.push_back(size);
    for (size_t size : sizes) {
        size_t calls = m_host.allocateCalls();
        void* p = m_heap.allocate(size);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(m_host.allocateCalls() - calls, 1u) << "size " << size;
        EXPECT_EQ(m_host.requests().back(), std::max(size + Heap::kChunkExtra, Heap::kMinChunkSize));
        EXPECT_EQ(addressOf(p) % 16, 0u);
        std::memset(p, 0x5A, size);
        EXPECT_EQ(m_heap.inconsistency(), nullptr) << "size " << size;
        m_heap.release(p);
        EXPECT_EQ(m_heap.hostBytes(), 0u);
    }
}

INSTANTIATE_TEST_SUITE_P(Misalignments, HeapChunkSizeTest, testing::Range<size_t>(0, 16));

class HeapSoakTest : public HeapChunkSizeTest {};

TEST_P(HeapSoakTest, RandomAllocateAndRelease) {
    struct Live {
        u8* p;
        size_t size;
        u8 seed;
    };
    std::mt19937 random(unsigned(GetParam()) + 1);
    std::vector<Live> live;
    std::map<uintptr_t, size_t> extents;
    auto fill = [](const Live& b) {
        for (size_t i = 0; i < b.size; ++i)
            b.p[i] = u8(b.seed + i * 7);
    };
    auto intact = [](const Live& b) {
        for (size_t i = 0; i < b.size; ++i)
            if (b.p[i] != u8(b.seed + i * 7))
                return false;
        return true;
    };
    auto randomSize = [&]() -> size_t {
        u32 kind = random() % 100;
        if (kind < 70)
            return random() % 257;
        if (kind < 96)
            return 257 + random() % 4000;
        return random() % 200001;
    };

    size_t target = 200;
    for (int op = 0; op < 100000; ++op) {
        if (op % 5000 == 0)
            target = random() % 800;
        bool doAllocate = live.empty() || (live.size() < target ? random() % 4 != 0 : random() % 4 == 0);
        if (doAllocate) {
            Live b{nullptr, randomSize(), u8(random())};
            b.p = static_cast<u8*>(m_heap.allocate(b.size));
            ASSERT_NE(b.p, nullptr);
            ASSERT_EQ(addressOf(b.p) % 16, 0u);
            uintptr_t begin = addressOf(b.p);
            auto next = extents.lower_bound(begin);
            ASSERT_TRUE(next == extents.end() || next->first >= begin + std::max<size_t>(b.size, 1));
            if (next != extents.begin()) {
                auto prev = std::prev(next);
                ASSERT_LE(prev->first + std::max<size_t>(prev->second, 1), begin);
            }
            extents[begin] = b.size;
            fill(b);
            live.push_back(b);
        } else {
            size_t i = random() % live.size();
            ASSERT_TRUE(intact(live[i])) << "block of " << live[i].size << " bytes changed";
            extents.erase(addressOf(live[i].p));
            m_heap.release(live[i].p);
            live[i] = live.back();
            live.pop_back();
        }
        if (op % 101 == 0) {
            ASSERT_EQ(m_heap.inconsistency(), nullptr) << "after operation " << op;
        }
    }
    while (!live.empty()) {
        ASSERT_TRUE(intact(live.back()));
        m_heap.release(live.back().p);
        live.pop_back();
    }
    EXPECT_EQ(m_heap.hostBytes(), 0u);
    EXPECT_EQ(m_heap.usedBytes(), 0u);
    EXPECT_EQ(m_heap.binMask(), 0u);
    EXPECT_TRUE(m_host.live().empty());
    EXPECT_GT(m_host.releaseCalls(), 1u);
}

INSTANTIATE_TEST_SUITE_P(Misalignments, HeapSoakTest, testing::Values<size_t>(0, 4, 8));

} // namespace
