// Tens of thousands of random scene changes over two cells, driven through the object
// store and the cells as the API worker applies them, with the requests of two cameras
// whose counters differ: the databases keep every invariant after every request, settle
// afterwards, give every block back, and come out the same on every target.
#include "kavroDatabaseChecker.hpp"
#include "kavroObjectStoreFixture.hpp"

#include "kavroAllocationCounter.hpp"
#include "kavroImpCell.hpp"
#include "kavroLibrary.hpp"
#include "kavroRandom.hpp"

#include <cmath>
#include <cstring>
#include <deque>
#include <limits>
#include <vector>

using namespace Kavro;
using namespace KavroTest;

namespace {

constexpr i32 kCells = 2;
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

class Churn {
public:
    Churn() {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        m_random.seed(2024);
        for (i32 c = 0; c < kCells; ++c)
            m_cells.push_back(std::make_unique<ImpCell>());
        m_models.emplace_back(boxModelMatrix({0, 0, 0}, {1, 1, 1}));
        m_models.emplace_back(boxModelMatrix({-2, -0.5f, 0}, {2, 0.5f, 3}));
        m_models.emplace_back(boxModelMatrix({0, 0, 0}, {40, 2, 40}));
        m_models.emplace_back(boxModelMatrix({0, 0, 0}, {10, 10, 0}));
    }
    ~Churn() { QZ::Library::exit(); }

    f32 uniform(f32 lo, f32 hi) { return lo + (hi - lo) * m_random.nextFloat(); }
    u32 below(u32 n) { return m_random.next() % n; }

    Matrix3x4 randomMatrix() {
        f32 angle = below(3) == 0 ? uniform(0, 6.2831853f) : 0.0f;
        Vector3 t(uniform(-300, 300), uniform(-300, 300), uniform(-40, 40));
        if (below(50) == 0)
            t.x += 5000;
        return rotationZ(std::cos(angle), std::sin(angle), t);
    }

    void step() {
        const u32 op = below(1000);
        if (op < 60 || m_live.empty()) {
            create();
            return;
        }
        const size_t pick = below(u32(m_live.size()));
        const i32 o = m_live[pick]->getIndex();
        if (op < 90) {
            m_live[pick]->release();
            m_live[pick] = m_live.back();
            m_live.pop_back();
        } else if (op < 130) {
            g_objectData.setCell(o, below(5) == 0 ? nullptr : m_cells[below(kCells)].get());
        } else if (op < 160) {
            g_objectData.setEnabled(o, (flags(o) & kObjectEnabled) == 0);
        } else if (op < 175) {
            g_objectData.setAlwaysVisible(o, (flags(o) & kObjectAlwaysVisible) == 0);
        } else if (op < 180) {
            Matrix3x4 bad = Matrix3x4::identity();
            bad(0, 3) = std::numeric_limits<f32>::quiet_NaN();
            g_objectData.setMatrix(o, bad);
        } else if (op < 400) {
            g_objectData.setMatrix(o, randomMatrix());
        } else {
            Matrix3x4 m = g_objectData.getObjectToCellMatrix(o);
            if (!std::isfinite(m(0, 3)))
                m = randomMatrix();
            m(0, 3) += uniform(-2, 2);
            m(1, 3) += uniform(-2, 2);
            m(2, 3) += uniform(-1, 1);
            g_objectData.setMatrix(o, m);
        }
    }

    // A request of camera 0 (for cell 0) or camera 1 (for cell 1), as the request packer
    // runs it, followed by the invariant check.
    void request(i32 camera) {
        m_time += kRequestSeconds;
        g_currentTime = m_time;
        g_currentCameraFrame = ++m_cameraFrame[camera];
        ImpCell& c = *m_cells[size_t(camera)];
        g_objectData.processDirtyObjects(c);
        c.getDatabase()->update();
        check(camera);
    }

    void check(i32 updated) {
        std::vector<CheckedDatabase> checked;
        for (i32 c = 0; c < kCells; ++c)
            checked.push_back({m_cells[size_t(c)]->getDatabase()->database(), {}, c == updated});
        for (ObjectHandle* h : m_live) {
            const i32 o = h->getIndex();
            for (i32 c = 0; c < kCells; ++c)
                if (g_objectData.getCell(o) == m_cells[size_t(c)].get())
                    checked[size_t(c)].objects.push_back(o);
        }
        std::string faults = DatabaseChecker::check(checked);
        ASSERT_TRUE(faults.empty()) << faults;
    }

    bool anyDirty() const {
        for (const auto& c : m_cells)
            for (const DatabaseNode* n = c->getDatabase()->database()->dirtyHead(); n; n = n->dirtyNext)
                if (Database::record(n).dirty)
                    return true;
        return false;
    }
    bool anyListed() const {
        for (const auto& c : m_cells)
            if (c->m_dirtyHead)
                return true;
        return false;
    }

    u64 hash() const {
        WordHash h;
        h.add(Database::getLiveNodeCount());
        h.add(Database::getLiveInstanceCount());
        for (const auto& c : m_cells) {
            const IDatabase* db = c->getDatabase();
            hashNode(h, db->getUnboundedNodeIndex());
            hashNode(h, db->getRootNodeIndex());
        }
        return h.value();
    }

    void releaseAll() {
        for (ObjectHandle* h : m_live)
            h->release();
        m_live.clear();
        m_cells.clear();
    }

private:
    static u32 flags(i32 o) { return g_objectData.record(o).flags; }

    void create() {
        ObjectHandle& h = m_handles.emplace_back();
        h.create(&m_models[below(u32(m_models.size()))]);
        const i32 o = h.getIndex();
        g_objectData.setMatrix(o, randomMatrix());
        g_objectData.setCell(o, m_cells[below(kCells)].get());
        m_live.push_back(&h);
    }

    Random m_random;
    std::vector<std::unique_ptr<ImpCell>> m_cells;
    std::deque<TestModel> m_models;
    std::deque<ObjectHandle> m_handles;
    std::vector<ObjectHandle*> m_live;
    // The two cameras' request counters: far apart, so the frame stamp jumps back and forth.
    u32 m_cameraFrame[kCells] = {1, 100000};
    f32 m_time = 0.0f;
};

} // namespace

TEST(DatabaseChurn, TwoCellsTwoCamerasKeepEveryInvariantSettleAndGiveEverythingBack) {
    const u32 allocatedBefore = g_allocCount.load() - g_freeCount.load();
    u64 hash = 0;
    {
        Churn churn;
        for (i32 i = 0; i < 600; ++i)
            churn.step();
        for (i32 op = 0; op < 20000; ++op) {
            churn.step();
            if (op % 40 == 39) {
                churn.request(i32(churn.below(kCells)));
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
        EXPECT_GT(Database::getLiveInstanceCount(), 300);

        // Without changes every object's bounds become exact, no node stays dirty, and from
        // then on the node count and the allocations stay as they are.
        i32 requests = 0;
        while ((churn.anyListed() || churn.anyDirty() || Database::deletedHead()) && requests < 2000) {
            churn.request(requests % kCells);
            ++requests;
        }
        ASSERT_LT(requests, 2000) << "the scene did not settle";
        const i32 nodes = Database::getLiveNodeCount();
        AllocationCounter counter;
        for (i32 r = 0; r < 100; ++r)
            churn.request(r % kCells);
        EXPECT_EQ(Database::getLiveNodeCount(), nodes);
        EXPECT_EQ(counter.allocs(), 0u);
        EXPECT_EQ(counter.frees(), 0u);
        hash = churn.hash();

        churn.releaseAll();
        EXPECT_EQ(Database::getLiveInstanceCount(), 0);
        EXPECT_EQ(g_instancePool.head(), nullptr);
        EXPECT_EQ(g_aabbPool.head(), nullptr);
    }
    EXPECT_EQ(Database::getLiveNodeCount(), 0);
    EXPECT_EQ(g_allocCount.load() - g_freeCount.load(), allocatedBefore);
    // The same hierarchy and object arrays on x86-64 and 32-bit x86.
    EXPECT_EQ(hash, 7843179662443422663ull);
}
