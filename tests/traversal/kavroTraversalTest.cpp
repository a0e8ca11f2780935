/*
 * Drives one traversal synchronously on the test's thread and checks the commands it answers with.
 * A request is encoded into a private stream, its announcing word is read off, processQuery
 * consumes the rest, and the commands are decoded only after the done semaphore has been waited
 * on. Framing, back-to-back requests, root culling and frustum lines are checked along that path,
 * and frameEmptyRequest is held to the same frame without a traversal. The sideways motion table
 * calls its function directly and needs no streams.
 */
#include "kavroCommandDecoder.hpp"
#include "kavroNewObject.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroTraversal.hpp"
#include "kavroTraversalFixture.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

std::vector<u32> typesOf(const std::vector<DecodedCommand>& commands) {
    std::vector<u32> types;
    for (const DecodedCommand& c : commands)
        types.push_back(c.type);
    return types;
}

// Copies raw words so that floats can be compared bit for bit with a payload. The caller must
// supply count * 4 readable bytes, 300 for the 75 words of viewer data.
std::vector<u32> wordsOf(const void* p, u32 count) {
    std::vector<u32> words(count);
    std::memcpy(words.data(), p, count * sizeof(u32));
    return words;
}

ViewerData sampleViewer() {
    ViewerData v;
    v.frustum = {-1, 1, 1, -1, 1, 10, 0};
    v.motion = {0.5f, 0, 0};
    v.viewport[1] = 640;
    v.viewport[3] = 480;
    v.width = v.height = 1;
    return v;
}

// One Traversal driven on the test's thread: requests go in through a stream of their own
// and the commands come out of the shared streams.
class TraversalTest : public ::testing::Test {
protected:
    // The watchdog is the first member declared, so it is constructed before the others and
    // destroyed after them, and its time covers them all.
    TraversalTest() : m_watchdog("a traversal request on the test thread", std::chrono::seconds(30)) {
        m_traversal = newObject<Traversal>(kTraversalTag);
        m_done = System::createSemaphore();
    }
    ~TraversalTest() override {
        // This body runs before the member streams are destroyed, so the traversal goes before the
        // streams its requests named.
        deleteObject(m_traversal);
        System::closeSemaphore(m_done);
    }

    RequestImage request() { return makeRequest(m_shared, m_camera, m_arrays, &m_reply, m_done); }

    void send(RequestImage& r) {
        DataStreamWriter writer;
        writer.attach(&m_requests);
        RequestCodec::encode(writer, r);
        writer.detach();
    }

    // Sends the request, lets the traversal handle the oldest one in the stream and
    // returns its commands.
    std::vector<DecodedCommand> run(RequestImage& r, bool alone = true) {
        send(r);
        DataStreamReader reader;
        reader.attach(&m_requests);
        // processQuery expects the reader to stand just past the word 1 that announces a request.
        EXPECT_EQ(reader.readWord(), 1u);
        m_traversal->processQuery(reader);
        // With a second request queued behind this one the stream still holds data, so such a
        // caller passes false.
        if (alone) {
            EXPECT_FALSE(reader.hasData()) << "the request was not read to its last word";
        }
        reader.detach();
        // Takes the release that belongs to this request; left untaken, it would let the wait of
        // the next run return too early.
        System::waitSemaphore(m_done);
        return m_decoder.readRequest();
    }

    KavroTest::Watchdog m_watchdog;
    SharedStreams m_shared;
    CameraStreams m_camera;
    RequestArrays m_arrays;
    DataStream m_reply{kReplyStreamWords};
    DataStream m_requests{2048};
    System::Semaphore m_done = nullptr;
    Traversal* m_traversal = nullptr;
    CommandDecoder m_decoder{m_shared.data};
};

} // namespace

// Even with no root cell a request yields a complete frame: command 0, the viewer data, the
// statistics, command 1 and the end marker.
TEST_F(TraversalTest, EveryRequestIsFramedAndHandsBackItsHolds) {
    // A plane keeps the points where normal · p + w >= 0, so (1, 0, 0, 1) keeps x >= -1 and the
    // six together bound the cube from -1 to 1.
    const Vector4 cube[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    struct Case {
        const char* name;
        u32 flags;
        u32 libraryFlags;
        i32 root;
    };
    const Case cases[] = {
        {"no flags, camera in no cell", 0, 0, -1},
        {"plane culling, camera in no cell", 0x800 | 0x400, 0, -1},
        {"precomputed modes asked for without data", 0x1000000 | 0x100000, 0, -1},
        {"frustum drawn", 0, 0x20, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestImage r = request();
        r.flags = c.flags;
        r.libraryFlags = c.libraryFlags;
        r.root = c.root;
        r.viewer = sampleViewer();
        r.viewerPadding = 0xABCD;
        r.planeMask = r.planeMaskAgain = 0x3F;
        std::memcpy(r.planes, cube, sizeof(cube));
        const std::vector<DecodedCommand> commands = run(r);
        ASSERT_EQ(r.words, kExpectedRequestWords);

        // Library flag 0x20 puts fifteen line commands of type 9 between viewer and statistics,
        // making 20 commands instead of 5.
        std::vector<u32> expected = {0, 2};
        if (c.libraryFlags & 0x20)
            expected.insert(expected.end(), 15, 9);
        expected.insert(expected.end(), {12, 1, kEndMarker});
        EXPECT_EQ(typesOf(commands), expected);
        for (const DecodedCommand& command : commands) {
            EXPECT_EQ(command.a, 0u);
            EXPECT_EQ(command.b, 0u);
        }
        // The viewer payload is 76 words: the 75 of data and the padding word, which must come
        // back unchanged.
        std::vector<u32> viewer = wordsOf(&r.viewer, 75);
        viewer.push_back(0xABCD);
        EXPECT_EQ(commands[1].payload, viewer);

        // Found from the back because the lines shift it: index 2 of 5 commands, or 17 of 20.
        const DecodedCommand& stats = commands[commands.size() - 3];
        ASSERT_EQ(stats.count, 46u);
        // Each entry is an id followed by a float, 92 words in all. Ids 30 to 74 come in order,
        // the last of them in words 88 and 89, and id 29 closes the list at word 90.
        for (u32 i = 0; i < 45; ++i) {
            EXPECT_EQ(stats.payload[2 * i], 30 + i);
            EXPECT_EQ(stats.payload[2 * i + 1], std::bit_cast<u32>(0.0f));
        }
        EXPECT_EQ(stats.payload[90], 29u);
        EXPECT_EQ(stats.payload[91], std::bit_cast<u32>(0.0f));

        const u32* holds = m_arrays.holds();
        for (u32 i = 0; i < 6; ++i)
            EXPECT_EQ(holds[i], 0u) << "set " << i;
        EXPECT_FALSE(m_decoder.hasData());
    }
}

// Reading one word too few or too many of the first request would misplace the start of the
// second. The far values 10 and 77, at word 5 of the viewer payload, tell the two frames apart.
TEST_F(TraversalTest, TwoRequestsInARowAreEachReadToTheirLastWord) {
    RequestImage first = request();
    first.viewer = sampleViewer();
    RequestImage second = request();
    second.viewer = sampleViewer();
    second.viewer.frustum.far = 77;
    send(first);
    const std::vector<DecodedCommand> a = run(second, false);
    EXPECT_EQ(a[1].payload[5], std::bit_cast<u32>(10.0f));
    // The second request was left in the stream, from its announcing word on.
    DataStreamReader reader;
    reader.attach(&m_requests);
    EXPECT_EQ(reader.readWord(), 1u);
    m_traversal->processQuery(reader);
    EXPECT_FALSE(reader.hasData());
    reader.detach();
    System::waitSemaphore(m_done);
    const std::vector<DecodedCommand> b = m_decoder.readRequest();
    EXPECT_EQ(b[1].payload[5], std::bit_cast<u32>(77.0f));
}

TEST_F(TraversalTest, RootIsTestedWithTheRequestMaskAndWalked) {
    const Vector4 cube[6] = {{1, 0, 0, 1}, {-1, 0, 0, 1}, {0, 1, 0, 1}, {0, -1, 0, 1}, {0, 0, 1, 1}, {0, 0, -1, 1}};
    DatabaseNode node{};
    // The box crosses the cube's plane z <= 1: 1 - z is 1.5 at one end and -0.5 at the other, so
    // the root is cut, not outside.
    node.box.set({-0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, 1.5f});
    m_arrays.nodes.resize(2);
    m_arrays.nodeRecords.resize(2);
    m_arrays.nodeEntries.resize(2);
    *m_arrays.nodes.get(0) = &node;
    *m_arrays.nodes.get(1) = nullptr;
    // One object in each node, its box that of its node, so it is reported exactly when its
    // node is walked.
    u32 objectOf[2] = {0, 1};
    m_arrays.objectRecords.resize(2);
    m_arrays.objectBounds.resize(2);
    m_arrays.objectEntries.resize(2);
    for (i32 i = 0; i < 2; ++i) {
        *m_arrays.nodeRecords.get(i) = DatabaseNodeRecord{};
        m_arrays.nodeRecords.get(i)->instanceCount = 1;
        // The record holds only a pointer, so objectOf has to outlive every run below.
        m_arrays.nodeRecords.get(i)->objectIndices = &objectOf[i];
        *m_arrays.nodeEntries.get(i) = CameraNodeEntry{};
        ObjectRecord& record = *m_arrays.objectRecords.get(i);
        record = ObjectRecord{};
        record.userPointer = &objectOf[i];
        AABB box;
        if (i == 0)
            box = node.box;
        obbFromAABB(record.worldBox, box);
        *m_arrays.objectEntries.get(i) = CameraObjectEntry{};
    }
    struct Case {
        const char* name;
        u32 flags;
        i32 root;
        Vector4 plane31;
        u32 mask;
        bool walked;
    };
    const Vector4 none;
    // Over the node's box -z - 100 reaches at most -99.5, at z = -0.5, so the box lies wholly
    // outside. Only a mask with bit 31 set brings this plane in.
    const Vector4 behind(0, 0, -1, -100);  // z <= -100
    const Case cases[] = {
        {"no cell", 0x800, -1, none, 0x3F, false},
        {"root beyond the node count", 0x800, 5, none, 0x3F, false},
        {"without plane culling nothing is culled", 0, 0, behind, 0x8000003F, true},
        {"plane culling keeps a cut root", 0x800, 0, none, 0x3F, true},
        {"all 32 planes reach the cull object", 0x800, 0, behind, 0x8000003F, false},
        {"a null node is a zero box", 0x800, 1, none, 0x3F, true},
    };
    u32 frame = 129;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RequestImage r = request();
        // Each request a camera frame of its own: an object is walked once per frame.
        r.cameraFrame = frame++;
        r.flags = c.flags;
        r.root = c.root;
        r.planeMask = r.planeMaskAgain = c.mask;
        std::memcpy(r.planes, cube, sizeof(cube));
        r.planes[31] = c.plane31;
        const std::vector<DecodedCommand> commands = run(r);
        u32 reported = 0;
        for (const DecodedCommand& command : commands)
            if (command.type == 3)
                reported += command.count;
        EXPECT_EQ(reported, c.walked ? 1u : 0u);
        // The same traversal serves the next case, so a finished request must leave no node on the
        // stack.
        EXPECT_EQ(m_traversal->nodeStackCount(), 0);
        // The concrete type shows which cull object flag 0x800 selected, and this is expected even
        // where no root is walked.
        const bool frustum = dynamic_cast<const VFCullObject*>(m_traversal->cullObject()) != nullptr;
        EXPECT_EQ(frustum, (c.flags & 0x800) != 0);
    }
}

// The frame holds 2 opening commands, 15 lines and 3 closing ones. The lines are the twelve white
// frustum edges, then three coloured axes.
TEST_F(TraversalTest, FrustumLinesAtFrameBegin) {
    RequestImage r = request();
    r.libraryFlags = 0x20;
    r.viewer.frustum = {-1, 1, 1, -1, 1, 10, 0};
    const std::vector<DecodedCommand> commands = run(r);
    ASSERT_EQ(commands.size(), 2u + 15u + 3u);
    struct Line {
        Vector3 p0, p1;
        Vector4 colour;
    };
    // Near corners at z = 1, then far corners at z = 10, which are the near ones scaled by 10 / 1.
    const Vector3 c[8] = {{-1, 1, 1},    {-1, -1, 1},  {1, -1, 1},  {1, 1, 1},
                          {-10, 10, 10}, {-10, -10, 10}, {10, -10, 10}, {10, 10, 10}};
    const Vector4 white(1, 1, 1, 1);
    // The axes start 0.0001 of the depth behind the near plane, at 1 + 9 * 0.0001 = 1.0009; the z
    // axis ends at 1.09.
    const f32 z1 = 1.0f + 9.0f * 0.0001f;
    const Vector3 r0(-0.8f, -0.8f, z1);
    const Line expected[15] = {
        {c[0], c[1], white}, {c[1], c[2], white}, {c[2], c[3], white}, {c[3], c[0], white},
        {c[4], c[5], white}, {c[5], c[6], white}, {c[6], c[7], white}, {c[7], c[4], white},
        {c[3], c[7], white}, {c[2], c[6], white}, {c[0], c[4], white}, {c[1], c[5], white},
        {r0, {0, -0.8f, z1}, {1, 0, 0, 0}},
        {r0, {-0.8f, 0, z1}, {0, 1, 0, 0}},
        {r0, {-0.8f, -0.8f, 1.0f + 9.0f * 0.01f}, {0, 0, 1, 0}},
    };
    for (u32 i = 0; i < 15; ++i) {
        SCOPED_TRACE(i);
        const DecodedCommand& line = commands[2 + i];
        ASSERT_EQ(line.type, 9u);
        EXPECT_EQ(line.count, 1u);
        EXPECT_EQ(line.payload[0], 0x20u);
        // Payload word 0 repeats the library flag; words 1 to 10 are the two end points and the
        // colour.
        f32 got[10];
        std::memcpy(got, &line.payload[1], sizeof(got));
        const f32 want[10] = {expected[i].p0.x, expected[i].p0.y, expected[i].p0.z, expected[i].p1.x,
                              expected[i].p1.y, expected[i].p1.z, expected[i].colour.x, expected[i].colour.y,
                              expected[i].colour.z, expected[i].colour.w};
        for (u32 k = 0; k < 10; ++k)
            EXPECT_NEAR(got[k], want[k], 1e-6f) << "word " << k;
    }
}

TEST_F(TraversalTest, WithoutATraversalARequestIsFramedEmpty) {
    RequestImage r = request();
    r.viewer = sampleViewer();
    r.root = 0;
    send(r);
    DataStreamReader reader;
    reader.attach(&m_requests);
    EXPECT_EQ(reader.readWord(), 1u);
    // This call has to read the request to its end and release m_done itself, since the wait below
    // depends on it.
    Traversal::frameEmptyRequest(reader);
    EXPECT_FALSE(reader.hasData());
    reader.detach();
    System::waitSemaphore(m_done);
    const std::vector<DecodedCommand> commands = m_decoder.readRequest();
    EXPECT_EQ(typesOf(commands), (std::vector<u32>{0, 2, 12, 1, kEndMarker}));
    std::vector<u32> viewer = wordsOf(&r.viewer, 75);
    viewer.push_back(0);
    EXPECT_EQ(commands[1].payload, viewer);
    const u32* holds = m_arrays.holds();
    for (u32 i = 0; i < 6; ++i)
        EXPECT_EQ(holds[i], 0u);
}

// Motion along the view direction counts as none, but the sign matters: backing away by 2 gives
// the same 4 as moving sideways by 2.
TEST(SidewaysMotionTest, Table) {
    struct Case {
        const char* name;
        Vector3 motion;
        f32 expected;
    };
    // The camera looks along +z of the cell (identity camera-to-cell).
    const Case cases[] = {
        {"still", {0, 0, 0}, 0},
        {"2 straight ahead", {0, 0, 2}, 0},
        {"2 sideways", {2, 0, 0}, 4},
        {"2 back", {0, 0, -2}, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ViewerData v;
        v.motion = c.motion;
        EXPECT_FLOAT_EQ(Traversal::sidewaysMotion(v), c.expected);
    }
}
