// Tens of thousands of random scene changes over two cells through the exported interface
// and the API worker, with the requests of two cameras whose counters differ run on the
// test thread at a clock of its own: the databases keep every invariant after every
// request, settle afterwards, give every block back, and come out the same on every target.
#include "kavroDatabaseChurnScene.hpp"

#include "kavroAllocationCounter.hpp"
#include "kavroRandom.hpp"

#include <utility>

using namespace KavroTest;

namespace {

constexpr f32 kRequestSeconds = 1.0f / 30.0f;

// FNV-1a over 32-bit words.
class WordHash {
public:
    void add(u32 word) {
        for (u32 k = 0; k < 4; ++k) {
            m_value ^= (word >> (8 * k)) & 0xFF;
            m_value *= 0x100000001B3ull;
        }
    }
    void add(i32 word) { add(u32(word)); }
    void add(f32 value) {
        u32 bits;
        std::memcpy(&bits, &value, sizeof bits);
        add(bits);
    }
    u64 value() const { return m_value; }

private:
    u64 m_value = 0xCBF29CE484222325ull;
};

void hashNode(WordHash& h, i32 index) {
    const DatabaseNodeRecord& r = Database::record(index);
    h.add(index);
    h.add(r.child[0]);
    h.add(r.child[1]);
    h.add(r.splitPosition);
    h.add(r.parentAndAxis);
    h.add(r.instanceCount);
    for (i32 k = 0; k < r.instanceCount && r.objectIndices; ++k)
        h.add(r.objectIndices[k]);
    for (i32 child : r.child)
        if (child != kNoNode)
            hashNode(h, child);
}

// The hierarchies of both cells: every node's record and object array, from the roots.
u64 hashDatabases(const InterfaceChurn& churn) {
    WordHash h;
    h.add(Database::getLiveNodeCount());
    h.add(Database::getLiveInstanceCount());
    for (i32 c = 0; c < kChurnCells; ++c) {
        const IDatabase* db = churn.impCell(c).getDatabase();
        hashNode(h, db->getUnboundedNodeIndex());
        hashNode(h, db->getRootNodeIndex());
    }
    return h.value();
}

// The request packer's steps for camera c, in cell c, with counters far apart so that the
// frame stamp jumps back and forth.
class Requests {
public:
    void run(InterfaceChurn& churn, i32 c) {
        finishAPICommands();
        m_time += kRequestSeconds;
        g_currentTime = m_time;
        g_currentCameraFrame = ++m_cameraFrame[c];
        ImpCell& cell = churn.impCell(c);
        g_objectData.processDirtyObjects(cell);
        cell.getDatabase()->update();
        churn.check(c);
    }

private:
    u32 m_cameraFrame[kChurnCells] = {1, 100000};
    f32 m_time = 0.0f;
};

} // namespace

TEST(DatabaseChurn, TwoCellsTwoCamerasKeepEveryInvariantSettleAndGiveEverythingBack) {
    // The hierarchy depends on the shared generator the database draws from and on the
    // clock and frame stamp the scene's changes read before the first request: start them
    // where a fresh process does, so that it does not depend on the tests run before.
    struct FreshProcessState {
        Random random = std::exchange(g_random, Random());
        f32 time = std::exchange(g_currentTime, 0.0f);
        u32 frame = std::exchange(g_currentCameraFrame, 0u);
        ~FreshProcessState() {
            g_random = random;
            g_currentTime = time;
            g_currentCameraFrame = frame;
        }
    } fresh;
    const u32 allocatedBefore = g_allocCount.load() - g_freeCount.load();
    u64 hash = 0;
    {
        InterfaceChurn churn(2024);
        Requests requests;
        for (i32 i = 0; i < 600; ++i)
            churn.step();
        for (i32 op = 0; op < 20000; ++op) {
            churn.step();
            if (op % 40 == 39) {
                requests.run(churn, i32(churn.below(kChurnCells)));
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
        EXPECT_GT(Database::getLiveInstanceCount(), 300);

        // Without changes every object's bounds become exact, no node stays dirty, and from
        // then on the node count and the allocations stay as they are.
        i32 settling = 0;
        for (; churn.unsettled() && settling < 2000; ++settling)
            requests.run(churn, settling % kChurnCells);
        ASSERT_LT(settling, 2000) << "the scene did not settle";
        const i32 nodes = Database::getLiveNodeCount();
        AllocationCounter counter;
        for (i32 r = 0; r < 100; ++r)
            requests.run(churn, r % kChurnCells);
        EXPECT_EQ(Database::getLiveNodeCount(), nodes);
        EXPECT_EQ(counter.allocs(), 0u);
        EXPECT_EQ(counter.frees(), 0u);
        hash = hashDatabases(churn);

        churn.releaseAll();
        EXPECT_EQ(Database::getLiveInstanceCount(), 0);
        EXPECT_EQ(g_instancePool.head(), nullptr);
        EXPECT_EQ(g_aabbPool.head(), nullptr);
    }
    EXPECT_EQ(Database::getLiveNodeCount(), 0);
    EXPECT_EQ(g_allocCount.load() - g_freeCount.load(), allocatedBefore);
    // The same hierarchy and object arrays on x86-64 and 32-bit x86.
    EXPECT_EQ(hash, 18079048379171367068ull);
}
