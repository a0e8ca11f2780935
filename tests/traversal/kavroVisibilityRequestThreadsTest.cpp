// The request that the API worker packs for Camera::resolveVisibility, read word by word by
// a stand-in traversal on the test's thread with the test's own decoder: its length on this
// target and every field that the camera's settings decide.
#include "kavroFrameTimeStamp.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCamera.hpp"
#include "kavroImpCell.hpp"
#include "kavroPrecompQueryData.hpp"
#include "kavroPrecompScenes.hpp"
#include "kavroRegion.hpp"
#include "kavroIDatabase.hpp"
#include "kavroRequestImage.hpp"
#include "kavroTraversalFixture.hpp"
#include "kavroWatchdog.hpp"
#include "kavroWrapper.hpp"

#include "kavro.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <optional>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// The camera's requests go to the test's own shared block instead of a traversal thread;
// the test reads each one and releases its request-done semaphore itself.
class VisibilityRequestTest : public ::testing::Test {
protected:
    // The library comes first because the shared block lives on its heap. The worker data has to
    // be in place before a camera is created, and the reader attached before a request is sent.
    void SetUp() override {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        m_shared.emplace();
        ImpCamera::s_workerData = &m_shared->data;
        m_reader.attach(&m_shared->data.m_requestStream);
    }
    // Undoes SetUp in an order that matters: the reader lets go of the stream before the block is
    // destroyed, and the block is destroyed before the library and its heap.
    void TearDown() override {
        m_reader.detach();
        // No traversal thread to end when the last camera goes.
        ImpCamera::s_workerData = nullptr;
        for (QZ::Camera* c : m_cameras)
            c->release();
        for (QZ::Cell* c : m_cells)
            c->release();
        // Releases are carried out by the worker, so they are waited for while the shared block
        // still exists.
        finishAPICommands();
        m_shared.reset();
        QZ::Library::exit();
    }

    // The fixture releases what it hands out. A test that releases a camera itself must take it
    // out of m_cameras first, or TearDown releases it again.
    QZ::Camera* camera() {
        m_cameras.push_back(QZ::Camera::create());
        return m_cameras.back();
    }
    QZ::Cell* cell() {
        m_cells.push_back(QZ::Cell::create());
        return m_cells.back();
    }

    // Resolves, decodes the request and lets the worker go on.
    RequestImage resolve(QZ::Camera* c) {
        c->resolveVisibility();
        RequestImage r;
        RequestCodec::decode(m_reader, r);
        // Words left over would be read as the start of the next request and put every later check
        // out of step.
        EXPECT_FALSE(m_reader.hasData()) << "words beyond the request";
        // Must come before finishAPICommands: the worker is held at this semaphore, so waiting for
        // it first would leave both threads waiting.
        System::releaseSemaphore(static_cast<System::Semaphore>(r.requestDone));
        finishAPICommands();
        return r;
    }

    KavroTest::Watchdog m_watchdog{"visibility requests through the worker", std::chrono::seconds(60)};
    // Built on the library's heap, so between init and exit.
    std::optional<SharedStreams> m_shared;
    // Stays attached for the whole test, so successive requests are read from one continuous
    // stream.
    DataStreamReader m_reader;
    std::vector<QZ::Camera*> m_cameras;
    std::vector<QZ::Cell*> m_cells;
};

// The offsets go in elements 3, 7 and 11, the last column in row-major order, to match the
// ROW_MAJOR passed to init.
Matrix4x4 translation(f32 x, f32 y, f32 z) {
    Matrix4x4 m;
    m[0] = m[5] = m[10] = m[15] = 1.0f;
    m[3] = x;
    m[7] = y;
    m[11] = z;
    return m;
}

// Checks the unused tail of the plane array, from the given index to 31, so that planes of an
// earlier request cannot linger there unnoticed.
bool zeroPlanes(const RequestImage& r, i32 from) {
    for (i32 i = from; i < 32; ++i)
        if (r.planes[i].x != 0 || r.planes[i].y != 0 || r.planes[i].z != 0 || r.planes[i].w != 0)
            return false;
    return true;
}

} // namespace

TEST_F(VisibilityRequestTest, FirstRequestOfANewCamera) {
    QZ::Camera* c = camera();
    ImpCamera& imp = *HandleAccess::impCamera(c);
    // Read before the request, because resolving is what advances the global stamp.
    const u32 stampBefore = g_frameTimeStamp.value();
    const RequestImage r = resolve(c);
    EXPECT_EQ(r.words, kExpectedRequestWords);
    EXPECT_EQ(r.announce, 1u);
    EXPECT_EQ(r.cameraFrame, 129u);
    EXPECT_EQ(g_frameTimeStamp.value(), stampBefore + 1);
    // The current frame takes the stamp's new value, not the one from before the request.
    EXPECT_EQ(g_currentFrame, stampBefore + 1);
    const WorkerData& d = m_shared->data;
    // Listed in the order in which the request carries them; swapping two entries would fail even
    // though the same set is sent.
    const void* handles[6] = {d.m_commandQueue, d.m_queuedQueryCommands, d.m_visibleQueue,
                              d.m_debugLines,   d.m_vertexBufferStream,  d.m_wtWaiting};
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(r.handles[i], handles[i]) << i;
    EXPECT_EQ(r.queryData, imp.queryDataStream());
    EXPECT_EQ(r.queryData2, imp.queryDataStream2());
    EXPECT_EQ(r.reply, &d.m_replyStream);
    EXPECT_EQ(r.results, imp.results());
    EXPECT_EQ(r.requestDone, g_requestDoneSemaphore);
    EXPECT_EQ(r.flags, 0xC00u) << "properties 0x3";
    EXPECT_EQ(r.bitmask, 0xFFFFFFFFu);
    EXPECT_EQ(r.root, -1) << "a camera in no cell sends no nodes";
    EXPECT_EQ(r.unbounded, -1);
    EXPECT_EQ(r.precomp, nullptr);
    EXPECT_EQ(r.budget, 500u);
    EXPECT_EQ(r.one, 1u);
    EXPECT_EQ(r.cellChanged, 0u);
    // The flags already ask for plane tests, but no planes have been set on this camera, so none
    // is enabled.
    EXPECT_EQ(r.planeMask, 0u);
    // Compared by address: the request points at the camera's own history and carries no copy of
    // it.
    EXPECT_EQ(r.sets[4].array, &imp.history().objects());
    EXPECT_EQ(r.sets[5].array, &imp.history().nodes());
}

// Each row: what the host does before one request, and what that request carries.
TEST_F(VisibilityRequestTest, FieldsFollowTheCamera) {
    QZ::Camera* c = camera();
    QZ::Cell* a = cell();
    QZ::Cell* b = cell();
    Vector4 many[32];
    // Each plane has its own w, equal to minus its index, so a plane that ends up in the wrong
    // slot can be told apart.
    for (i32 i = 0; i < 32; ++i)
        many[i] = Vector4(0, 0, 1, -f32(i));
    const Frustum frustum{-1, 1, 1, -1, 1, 100, 0};
    struct Step {
        const char* name;
        std::function<void()> act;
        std::function<void(const RequestImage&)> check;
    };
    // The steps run in order on one camera and build on each other: the cell, matrix and planes
    // set in one are still in force in the next, so rows cannot be reordered freely.
    const Step steps[] = {
        {"into a cell: changed, its database's nodes",
         [&] { c->setCell(a); },
         [&](const RequestImage& r) {
             EXPECT_EQ(r.cellChanged, 1u);
             EXPECT_EQ(r.root, impCellOf(a)->getDatabase()->getRootNodeIndex());
             EXPECT_EQ(r.unbounded, impCellOf(a)->getDatabase()->getUnboundedNodeIndex());
             EXPECT_EQ(r.cameraFrame, 129u);
         }},
        {"same cell again: not changed", [] {},
         [](const RequestImage& r) {
             EXPECT_EQ(r.cellChanged, 0u);
             // One more than the step before: the camera's frame goes up by one with each request,
             // whether or not anything changed.
             EXPECT_EQ(r.cameraFrame, 130u);
         }},
        {"moved to another cell: changed once", [&] { c->setCell(b); },
         [](const RequestImage& r) { EXPECT_EQ(r.cellChanged, 1u); }},
        {"six frustum planes, moved into the cell",
         [&] {
             c->setCameraToCellMatrix(translation(0, 0, 5));
             c->setFrustum(frustum);
         },
         [](const RequestImage& r) {
             EXPECT_EQ(r.planeMask, 0x3Fu);
             EXPECT_EQ(r.planeMaskAgain, 0x3Fu);
             // z >= 1 in the camera is z >= 6 in the cell.
             EXPECT_NEAR(r.planes[0].z, 1.0f, 1e-6f);
             // In the camera the near plane is z - 1 >= 0. With the camera at z = 5 that becomes
             // (z - 5) - 1 >= 0, so w is -6 while the normal is unchanged.
             EXPECT_NEAR(r.planes[0].w, -6.0f, 1e-5f);
             EXPECT_TRUE(zeroPlanes(r, 6));
             EXPECT_EQ(r.position.z, 5.0f);
             EXPECT_EQ(r.cellChanged, 0u);
         }},
        {"no planes", [&] { c->setCullPlanes(nullptr, 0, QZ::Camera::Space(0)); },
         [](const RequestImage& r) {
             EXPECT_EQ(r.planeMask, 0u);
             EXPECT_EQ(r.planeMaskAgain, 0u);
             // The six frustum planes of the step before are cleared from the array, not merely
             // disabled by the mask.
             EXPECT_TRUE(zeroPlanes(r, 0));
         }},
        {"32 planes", [&] { c->setCullPlanes(many, 32, QZ::Camera::Space(1)); },
         [](const RequestImage& r) {
             // The edge case of the mask: all 32 bits are set, which shifting a 32-bit one by the
             // plane count could not produce.
             EXPECT_EQ(r.planeMask, 0xFFFFFFFFu);
             // The camera still stands at z = 5, so a plane given in camera space would arrive as
             // -36. An unchanged -31 shows that Space(1) planes are sent without being moved.
             EXPECT_EQ(r.planes[31].w, -31.0f);
         }},
        {"property 0x20", [&] { c->setProperties(0x20); },
         [](const RequestImage& r) { EXPECT_EQ(r.flags, 0x80C00u); }},
        {"property 0x3", [&] { c->setProperties(0x3); },
         [](const RequestImage& r) { EXPECT_EQ(r.flags, 0xC00u); }},
        {"bitmask and library flags", [&] {
             c->setBitmask(0x5);
             QZ::Library::setFlags(QZ::LibraryDefs::FlagType(0), 0x20);
         },
         [](const RequestImage& r) {
             EXPECT_EQ(r.bitmask, 0x5u);
             // Only this bit is compared, because the library's flags are global and others may be
             // set as well.
             EXPECT_EQ(r.libraryFlags & 0x20u, 0x20u);
         }},
        {"out of the cell: no nodes again", [&] { c->setCell(nullptr); },
         [](const RequestImage& r) {
             EXPECT_EQ(r.root, -1);
             // Leaving a cell counts as a change, just like entering one.
             EXPECT_EQ(r.cellChanged, 1u);
         }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        step.act();
        const RequestImage r = resolve(c);
        EXPECT_EQ(r.words, kExpectedRequestWords);
        step.check(r);
    }
    // Library flags do not belong to the camera, so releasing it would not take this one back.
    QZ::Library::clearFlags(QZ::LibraryDefs::FlagType(0), 0x20);
}

TEST(FrameTimeStampTest, IncrementWrapsToOneThroughTheHook) {
    // Opens the protected parts of the stamp: set puts it next to its limit without billions of
    // increments, and the hook only counts.
    struct Stamp : TimeStamp<u32, 0xFFFFFFFFu> {
        int wraps = 0;
        void set(u32 v) { m_value = v; }
        void onWrap() override { ++wraps; }
    };
    // Reaching 0xFFFFFFFF is not yet a wrap. The increment after it gives 1, skipping 0, and calls
    // the hook once.
    const struct {
        u32 from, to;
        int wraps;
    } cases[] = {{1, 2, 0}, {0xFFFFFFFEu, 0xFFFFFFFFu, 0}, {0xFFFFFFFFu, 1, 1}};
    for (const auto& c : cases) {
        Stamp s;
        s.set(c.from);
        EXPECT_EQ(s.increment(), c.to);
        EXPECT_EQ(s.value(), c.to);
        EXPECT_EQ(s.wraps, c.wraps);
    }
}

TEST_F(VisibilityRequestTest, ACellWithDataSendsTheSharedPrecomputedRecord) {
    QZ::Camera* c = camera();
    QZ::Cell* bare = cell();
    QZ::Cell* bound = cell();
    c->setCell(bare);
    EXPECT_EQ(resolve(c).precomp, nullptr);
    // The record is made on demand: a request from a cell without data does not create it.
    EXPECT_EQ(ImpCamera::s_precompQueryData, nullptr) << "no record before a cell has data";

    c->setCell(bound);
    struct Step {
        u32 objects;
        i32 capacity;
    };
    // The per-object array grows with the data and never shrinks.
    const Step steps[] = {{10, 10}, {5, 10}, {20, 20}};
    // Keeps each buffer alive beyond its round: the record points into the data, and the first
    // buffer is bound again at the end of the test.
    std::vector<TomeBytes> tomes;
    for (const Step& s : steps) {
        tomes.push_back(tomeWithObjects(s.objects));
        bound->setTome(tomes.back().tome());
        const RequestImage r = resolve(c);
        const PrecompQueryData* record = ImpCamera::s_precompQueryData;
        ASSERT_NE(record, nullptr);
        EXPECT_EQ(r.precomp, record);
        EXPECT_EQ(record->objectsCapacity, s.capacity) << s.objects << " objects";
        EXPECT_NE(record->objects, nullptr);
        EXPECT_EQ(record->objectMapLength, i32(s.objects));
        EXPECT_EQ(record->data, tomes.back().tome()->getData());
        EXPECT_NE(record->tiles, nullptr);
        // The region is made once, empty.
        ASSERT_NE(record->region, nullptr);
        EXPECT_EQ(record->region, ImpCamera::s_precompQueryData->region);
        EXPECT_EQ(record->region->getShapeCount(), 0);
        EXPECT_FALSE(record->region->hasClusterBits());
    }

    // Data with more clusters than a region of the default block holds gets a larger one,
    // which a reset to the data's cluster count gives bits.
    const u32 manyClusters = Runtime::Region::clustersFor(Runtime::Region::kDefaultBlockSize) + 100;
    TomeBytes clustered = buildTome([&] {
        TomeWorld w = makeGrid(1, 1);
        for (WorldTile& tile : w.tiles)
            tile.clusterFirstCell.assign(manyClusters / 2, 0);
        w.clusters.resize(manyClusters);
        return w;
    }());
    // Makes sure the data is accepted, so that a failure below points to the region's size and not
    // to a rejected tome.
    ASSERT_EQ(Runtime::validateTomeStructure(clustered.tome()), Runtime::TOME_OK);
    bound->setTome(clustered.tome());
    // The result is not needed; the request is made for its effect on the shared record.
    resolve(c);
    Runtime::Region* grown = ImpCamera::s_precompQueryData->region;
    ASSERT_NE(grown, nullptr);
    grown->reset(manyClusters);
    EXPECT_TRUE(grown->hasClusterBits());
    // The last index is the one that a block sized too small would not reach.
    grown->setCluster(manyClusters - 1);
    EXPECT_TRUE(grown->testCluster(manyClusters - 1));
    // Leaves no cluster bits behind for the requests that follow.
    grown->clear();

    // A request from a cell without data leaves the record as it was.
    const PrecompQueryData before = *ImpCamera::s_precompQueryData;
    c->setCell(bare);
    EXPECT_EQ(resolve(c).precomp, nullptr);
    // Compares the record's own bytes, its pointers and lengths, and not what they point to.
    EXPECT_EQ(std::memcmp(&before, ImpCamera::s_precompQueryData, sizeof(before)), 0);
    // Rejected data sends none either.
    TomeBytes gated = buildTome([] {
        TomeWorld w = worldWithIds({1, 2});
        // Gate id 9 is not among the world's ids 1 and 2, which is what gets this data rejected.
        w.gateIds = {9};
        return w;
    }());
    bound->setTome(gated.tome());
    c->setCell(bound);
    EXPECT_EQ(resolve(c).precomp, nullptr);

    // The last camera takes the record with it; the next request in a bound cell makes a new one.
    WorkerData* shared = ImpCamera::s_workerData;
    ImpCamera::s_workerData = nullptr;
    // The test releases this camera itself, so TearDown must no longer find it in the list.
    std::erase(m_cameras, c);
    c->setCell(nullptr);
    c->release();
    // The release is only queued until here; the record can be checked once the worker has carried
    // it out.
    finishAPICommands();
    EXPECT_EQ(ImpCamera::s_precompQueryData, nullptr);
    ImpCamera::s_workerData = shared;
    bound->setTome(tomes.front().tome());
    QZ::Camera* again = camera();
    again->setCell(bound);
    const RequestImage r = resolve(again);
    ASSERT_NE(ImpCamera::s_precompQueryData, nullptr);
    EXPECT_EQ(r.precomp, ImpCamera::s_precompQueryData);
    // Back to 10 although the earlier record had grown to 20: the new one is sized from the data
    // now bound.
    EXPECT_EQ(ImpCamera::s_precompQueryData->objectsCapacity, 10);
    // The buffers are locals and are gone before TearDown releases the cell, so the cell must let
    // go of the data here.
    bound->setTome(nullptr);
}
