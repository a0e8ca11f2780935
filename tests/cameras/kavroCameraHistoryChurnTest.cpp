// Every camera's history stays aligned with the object slots and database nodes through
// the churn of the scene store: after each request, each entry is checked against a
// shadow model that stamps entries with the identity of the object or node owning them.
#include "kavroDatabaseChurnScene.hpp"
#include "kavroCameraHistoryBroadcast.hpp"
#include "kavroImpCamera.hpp"

#include <unordered_map>

using namespace KavroTest;

namespace {

// What the entries must hold: an object's stamp in word 2 of its slot's entry (0 for an
// object new since the last stamping, whose slot was reset), a node's serial in word 3 of
// its entry (or 0 for a node made since; deleted nodes, of serial 0, are skipped), and the
// bitmask bit of the objects whose masks were set.
class HistoryShadow {
public:
    void check(ImpCamera& camera, const InterfaceChurn& churn, u32 cameraMask) {
        CameraHistory& h = camera.history();
        ASSERT_EQ(h.objectCount(), g_objectDataStorage.slotCount());
        ASSERT_EQ(h.nodeCount(), Database::getLiveNodeCount());
        for (i64 i = 0; i < churn.liveObjects(); ++i) {
            QZ::Object* o = churn.object(size_t(i));
            const i32 slot = HandleAccess::handle(o)->getIndex();
            const CameraObjectEntry& e = *h.objectEntry(slot);
            auto stamp = m_stamps.find(o);
            ASSERT_EQ(e.pendingFrame, stamp == m_stamps.end() ? 0u : stamp->second) << "slot " << slot;
            auto mask = m_masks.find(o);
            if (mask != m_masks.end()) {
                ASSERT_EQ(e.has(CameraObjectEntry::kHiddenByBitmask), (mask->second & cameraMask) == 0) << slot;
            }
        }
        for (i32 n = 0; n < Database::getLiveNodeCount(); ++n) {
            const u32 serial = Database::record(n).serial;
            if (serial == 0)
                continue;  // deleted, waiting to be reused or freed
            const u32 word = h.nodeEntry(n)->word3;
            ASSERT_TRUE(word == 0 || word == serial) << "node " << n << " holds " << word << " not " << serial;
        }
    }

    // Stamps every live object's and node's entry of the camera.
    void stamp(ImpCamera& camera, const InterfaceChurn& churn) {
        std::unordered_map<QZ::Object*, u32> stamps;
        for (i64 i = 0; i < churn.liveObjects(); ++i) {
            QZ::Object* o = churn.object(size_t(i));
            auto found = m_stamps.find(o);
            const u32 id = found != m_stamps.end() ? found->second : ++m_nextStamp;
            stamps[o] = id;
            camera.history().objectEntry(HandleAccess::handle(o)->getIndex())->pendingFrame = id;
        }
        m_stamps.swap(stamps);
        for (i32 n = 0; n < Database::getLiveNodeCount(); ++n)
            if (Database::record(n).serial != 0)
                camera.history().nodeEntry(n)->word3 = Database::record(n).serial;
    }

    void setMask(QZ::Object* o, u32 mask) { m_masks[o] = mask; }
    // A new object, perhaps in the handle block of one released before.
    void born(QZ::Object* o) {
        m_stamps.erase(o);
        m_masks.erase(o);
    }

private:
    std::unordered_map<QZ::Object*, u32> m_stamps;
    std::unordered_map<QZ::Object*, u32> m_masks;
    u32 m_nextStamp = 0;
};

// Counts the changes, so the soak shows that it met each kind.
struct ChangeCounter : CameraHistoryBroadcast::Listener {
    i32 objectResets = 0, nodeResets = 0, nodeSwaps = 0, nodeResizes = 0;
    void resetObjectEntry(i32) override { ++objectResets; }
    void resetNodeEntry(i32) override { ++nodeResets; }
    void swapNodeEntries(i32, i32) override { ++nodeSwaps; }
    void resizeNodeEntries(i32) override { ++nodeResizes; }
};

TEST(CameraHistoryChurn, EntriesFollowEverySlotAndNodeChange) {
    ChangeCounter changes;
    CameraHistoryBroadcast::g_listener = &changes;
    InterfaceChurn churn(77);
    Random random;
    random.seed(5);
    std::vector<QZ::Camera*> cameras;
    std::vector<HistoryShadow> shadows(kChurnCells);
    u32 cameraMasks[kChurnCells] = {0xFFFFFFFF, 0xFFFFFFFF};
    const auto addCamera = [&] {
        QZ::Camera* c = QZ::Camera::create();
        // The shadow stamps words that the walk writes for the objects it meets: a plane
        // that every box lies outside keeps the walk from meeting any.
        const Vector4 nothingInside(1, 0, 0, -1e9f);
        c->setProperties(0x1);
        c->setCullPlanes(&nothingInside, 1, QZ::Camera::CELL_SPACE);
        c->setCell(churn.cell(i32(cameras.size())));
        cameras.push_back(c);
    };
    addCamera();
    for (i32 op = 0; op < 12000; ++op) {
        const i64 before = churn.liveObjects();
        churn.step();
        if (churn.liveObjects() > before)
            for (HistoryShadow& s : shadows)
                s.born(churn.object(size_t(before)));
        const u32 pick = random.next();
        if (churn.liveObjects() > 0 && pick % 16 == 0) {
            QZ::Object* o = churn.object(size_t(random.next() % u32(churn.liveObjects())));
            const u32 mask = 1u << (random.next() % 8);
            o->setBitmask(mask);
            for (HistoryShadow& s : shadows)
                s.setMask(o, mask);
        }
        if (pick % 97 == 0) {
            const size_t c = random.next() % cameras.size();
            cameraMasks[c] = 0xFu << (4 * (random.next() % 3));
            cameras[c]->setBitmask(cameraMasks[c]);
        }
        if (op == 4000)
            addCamera();
        if (op % 40 != 39)
            continue;
        // Now and then a camera jumps 40 frames ahead, so that deleted nodes grow old enough
        // to be freed and the database moves node indices.
        QZ::Camera* requesting = cameras[random.next() % cameras.size()];
        if (random.next() % 8 == 0)
            for (i32 k = 0; k < 40; ++k)
                HandleAccess::impCamera(requesting)->countRequest();
        requesting->resolveVisibility();
        requesting->processVisibility(nullptr);
        finishAPICommands();
        for (size_t c = 0; c < cameras.size(); ++c) {
            shadows[c].check(*HandleAccess::impCamera(cameras[c]), churn, cameraMasks[c]);
            if (testing::Test::HasFatalFailure()) {
                CameraHistoryBroadcast::g_listener = nullptr;
                return;
            }
            shadows[c].stamp(*HandleAccess::impCamera(cameras[c]), churn);
        }
    }
    CameraHistoryBroadcast::g_listener = nullptr;
    EXPECT_GT(churn.liveObjects(), 200);
    EXPECT_GT(changes.objectResets, 100);
    EXPECT_GT(changes.nodeResets, 50);
    EXPECT_GT(changes.nodeSwaps, 10);
    EXPECT_GT(changes.nodeResizes, 10);
    for (QZ::Camera* c : cameras) {
        c->setCell(nullptr);
        c->release();
    }
    finishAPICommands();
    EXPECT_EQ(liveCount(kLiveCameras), 0u);
}

} // namespace
