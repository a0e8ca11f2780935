// The Query object: arena rules, binding, lists and the floating-point bracket.
#include "kavroQuery.hpp"
#include "kavroTomeScenes.hpp"

#include <gtest/gtest.h>

#include <xmmintrin.h>

#include <memory>

using Kavro::i32;
using Kavro::u32;
using Kavro::u8;
using namespace Kavro::Runtime;
using namespace Kavro::Test;

namespace {

// A Query is large: tests keep theirs on the heap.
std::unique_ptr<Query> makeQuery() { return std::make_unique<Query>(); }

// Restores MXCSR whatever a test does to it.
class CsrGuard {
public:
    CsrGuard() : m_saved(_mm_getcsr()) {}
    ~CsrGuard() { _mm_setcsr(m_saved); }

private:
    u32 m_saved;
};

// Bit 10 of MXCSR masks the overflow exception: clearing it in 0x1F80 gives 0x1B80, where an
// overflowing operation traps.
constexpr u32 kOverflowMask = 0x0400;
// Bits 13 and 14 of MXCSR select the rounding: 0x2000 rounds down and 0x4000 rounds up.
constexpr u32 kRoundingBits = 0x6000;

} // namespace

TEST(Query, HeaderAndArenaFillTheBlock) {
    EXPECT_EQ(sizeof(Query), 0x14000u);
    // With 4-byte pointers the header and the arena add up to the whole block: 80 + 81840 = 81920
    // = 0x14000. Other pointer sizes move the boundary, so there the total alone is checked.
    if (sizeof(void*) == 4) {
        EXPECT_EQ(sizeof(QueryHeader), 80u);
        EXPECT_EQ(Query::kArenaSize, 81840u);
    }
    Query* q = Query::create();
    ASSERT_NE(q, nullptr);
    // The arena ends inside the block, at most the header's tail padding short of its end.
    u8* blockEnd = reinterpret_cast<u8*>(q) + Query::kBlockSize;
    EXPECT_LE(q->getArenaEnd(), blockEnd);
    EXPECT_LT(blockEnd - q->getArenaEnd(), 8);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(q->getArenaStart()) % 16, 0u);
    Query::destroy(q);
    Query::destroy(nullptr);
}

TEST(Query, ArenaRoundsAllocatesAndReleasesInOrder) {
    auto q = makeQuery();
    alignas(16) static u8 scratch[81840 + 16];
    u8* start = scratch + 4;  // 4 mod 16
    q->initArena(start, 81840);
    // A start at 4 mod 16 moves up 12 bytes to the next multiple of 16 while the end stays put,
    // which leaves 81840 - 12 = 81828 bytes.
    EXPECT_EQ(q->getArenaStart(), start + 12);
    EXPECT_EQ(q->getArenaEnd(), start + 81840);
    u8* a = static_cast<u8*>(q->allocate(1, false));
    EXPECT_EQ(a, start + 12);
    EXPECT_EQ(q->getArenaTop(), a + 16);
    u8* b = static_cast<u8*>(q->allocate(40, true));
    u8* c = static_cast<u8*>(q->allocate(16, false));
    EXPECT_EQ(b, a + 16);
    EXPECT_EQ(c, b + 48);
    EXPECT_EQ(b[39], 0);
    q->release(nullptr);
    EXPECT_EQ(q->getArenaTop(), c + 16);
    q->release(a);  // frees all three
    EXPECT_EQ(q->getArenaTop(), a);
    // Ending exactly at the end succeeds; one byte more, or a size that would wrap, does not.
    u32 room = u32(q->getArenaEnd() - q->getArenaTop());
    u8* top = q->getArenaTop();
    EXPECT_EQ(q->allocate(room + 1, false), nullptr);
    // Rounding 0xFFFFFFF8 up to a multiple of 16 in 32 bits wraps to 0, which would look like a
    // request that fits.
    EXPECT_EQ(q->allocate(0xFFFFFFF8u, false), nullptr);
    EXPECT_EQ(q->getArenaTop(), top);
    // Of the 81828 bytes left, 81824 is the largest multiple of 16, so this succeeds and leaves 4
    // bytes; room + 1 would have needed 81840.
    EXPECT_NE(q->allocate(room & ~15u, false), nullptr);
    EXPECT_EQ(q->getArenaTop(), q->getArenaEnd() - (room & 15u));
    // The aligned start would lie 12 bytes in, past an end that is 8 bytes in, so even one byte
    // must be refused.
    q->initArena(start, 8);  // room for nothing once rounded
    EXPECT_EQ(q->allocate(1, false), nullptr);
}

TEST(Query, BindingSetsTheTileTableAndClearsOptions) {
    TomeBytes t = buildTome(makeT1());
    auto q = makeQuery();
    // These options are set before the bind so that the checks after it can tell a reset value
    // from one that was unset from the start.
    u32 gates[1] = {1};
    q->setGateBits(gates);
    q->setDebugRenderer(nullptr, 5);
    QueryBox boxes[2] = {};
    q->setBoxes(boxes, 2);
    q->bindData(t.tome()->getData(), nullptr);
    EXPECT_EQ(q->getTileTable(), nullptr);
    EXPECT_EQ(q->getArenaMark(), q->getArenaStart());
    EXPECT_EQ(q->getGateBits(), nullptr);
    EXPECT_EQ(q->getBoxCount(), 0);
    EXPECT_EQ(q->getDebugMask(), 5u);  // kept across binds
    const TomeTile* tiles[1] = {t.tome()->getTile(0)};
    q->bindData(t.tome()->getData(), tiles);
    ASSERT_NE(q->getTileTable(), nullptr);
    // Binding with a tile array takes arena memory below the mark, and the top starts at the mark,
    // so later allocations lie above it.
    EXPECT_GT(q->getArenaMark(), q->getArenaStart());
    EXPECT_EQ(q->getArenaTop(), q->getArenaMark());
    EXPECT_EQ(q->getTile(0), tiles[0]);
    EXPECT_EQ(q->getTile(~0u), nullptr);
    EXPECT_EQ(q->getTile(1), nullptr);
    q->bindTome(t.tome());
    EXPECT_EQ(q->getTile(0), tiles[0]);
    EXPECT_EQ(q->getTile(~0u), nullptr);
    q->bindTome(nullptr);
    EXPECT_EQ(q->getData(), nullptr);
    EXPECT_EQ(q->getTile(0), nullptr);
    q->setBoxes(boxes, -3);
    EXPECT_EQ(q->getBoxCount(), 0);
}

TEST(Query, ListsNeverWritePastTheirCapacity) {
    u32 storage[3] = {7, 7, 7};
    IndexList absent(storage, 0);
    absent.setCount(0);
    EXPECT_FALSE(absent.testPresent());
    IndexList none;
    EXPECT_FALSE(none.testPresent());
    IndexList list(storage, 2);
    list.setCount(2);
    ASSERT_TRUE(list.testPresent());
    // The setCount(2) above does not survive testPresent: the list starts empty, so the first
    // append lands at index 0.
    EXPECT_EQ(list.getSize(), 0);
    EXPECT_EQ(list.append(4), 0);
    EXPECT_EQ(list.append(5), 1);
    EXPECT_EQ(list.append(6), -1);
    // The list was given two of the three elements, so the 7 behind them shows that the refused
    // append wrote nothing.
    EXPECT_EQ(storage[2], 7u);
    auto q = makeQuery();
    EXPECT_FALSE(q->append(list, 9));
    EXPECT_EQ(q->getError(), ERROR_CAPACITY);
    EXPECT_TRUE(isQueryFailure(q->getError()));
    Kavro::Runtime::Vector3 points[1];
    PathList path(points, 1);
    ASSERT_TRUE(path.testPresent());
    EXPECT_EQ(path.getLength(), -1.0f);
    EXPECT_TRUE(path.append({1, 2, 3}));
    EXPECT_FALSE(path.append({1, 2, 3}));
    CapacityFirstIndexList other(storage, 3);
    EXPECT_TRUE(other.testPresent());
}

TEST(Query, BracketMasksDuringAndRestoresOnlyTheMasks) {
    CsrGuard guard;
    auto q = makeQuery();
    struct Case {
        const char* name;
        u32 callerCsr;
    } cases[] = {
        {"default", 0x1F80},
        {"overflow unmasked", 0x1F80 & ~kOverflowMask},
        {"all unmasked, round down", 0x2000},
    };
    for (const Case& c : cases) {
        _mm_setcsr(c.callerCsr);
        q->begin();
        EXPECT_EQ(_mm_getcsr() & Query::kExceptionMaskBits, Query::kExceptionMaskBits) << c.name;
        // Inside, overflow cannot trap; a rounding change made here is kept.
        volatile float big = 3e38f;
        // 3e38 times 10 exceeds the float maximum of about 3.4e38; volatile makes the
        // multiplication run here, between begin and end, and not at compile time.
        volatile float product = big * 10.0f;
        (void)product;
        _mm_setcsr((_mm_getcsr() & ~kRoundingBits) | 0x4000);
        q->setError(ERROR_OUTSIDE);
        EXPECT_EQ(q->end(), ERROR_OUTSIDE);
        u32 after = _mm_getcsr();
        EXPECT_EQ(after & Query::kExceptionMaskBits, c.callerCsr & Query::kExceptionMaskBits) << c.name;
        EXPECT_EQ(after & kRoundingBits, 0x4000u) << c.name;
        _mm_setcsr(c.callerCsr);
        // The scoped form restores on an early return.
        [&] {
            QueryBracket bracket(*q);
            if (q->getError() == ERROR_OK)
                return;
            bracket.end();
        }();
        // The low six bits are sticky exception flags that arithmetic may raise; the remaining
        // bits, rounding included, must equal the caller's.
        EXPECT_EQ(_mm_getcsr() & ~0x3Fu, c.callerCsr & ~0x3Fu) << c.name;  // flags aside
    }
}
