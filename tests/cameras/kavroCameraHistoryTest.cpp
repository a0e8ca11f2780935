// The per-camera history: the run rules of object and node entries, the bitmask bit,
// resets, swaps, resizes that keep pages, and the descriptors a request carries.
#include "kavroAllocationCounter.hpp"
#include "kavroCameraHistory.hpp"
#include "kavroDataStream.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"

#include <gtest/gtest.h>

#include <vector>

using namespace Kavro;

namespace {

// Drives the packed history entries and the arrays that hold them with hand-built bit patterns,
// then compares the words that come out. The run tests work on local entries and feed them results
// one frame apart; the later tests go through a CameraHistory, whose arrays must be sized before
// an entry is fetched, as an index at or past the count gives null. The last test sends both
// arrays through a data stream and shows that the reader ends up on the history's own memory.
constexpr u32 kVisibleRun1 = 1u << CameraObjectEntry::kVisibleRunShift;

// The lowest bits of state are the hidden run, so a state of 3 means three hidden results in a row
// and 5 * kVisibleRun1 means five visible ones.
CameraObjectEntry objectEntry(u32 state, u32 frame, u32 pending = 0, u32 planes = 0) {
    CameraObjectEntry e;
    e.state = state;
    e.frame = frame;
    e.pendingFrame = pending;
    e.planeMask = planes;
    return e;
}

// The frame shares its word with two top bits that updates and resets must keep. In runs the
// hidden run fills bits 0 to 7 and the visible run starts at bit 8, so 5u << 8 is a visible run of
// 5.
CameraNodeEntry nodeEntry(u32 frameWord, u32 runs, u32 w2 = 0, u32 w3 = 0) {
    CameraNodeEntry e;
    e.frameWord = frameWord;
    e.runs = runs;
    e.word2 = w2;
    e.word3 = w3;
    return e;
}

// A run of identical updates, one camera frame apart.
struct Updates {
    bool visible;
    u32 times;
};

// firstFrame is separate from the frame stored in start, so that a case can choose the gap before
// the first update. The last three fields are the values expected after the final update.
struct ObjectCase {
    const char* name;
    CameraObjectEntry start;
    u32 firstFrame;
    std::vector<Updates> updates;
    u32 hidden, visible, frame;
};

TEST(CameraHistory, ObjectRunRules) {
    // A gap of 0 or 1 frames continues a run and a gap of 2 restarts it. From frame 5 with a
    // visible run of 5, frame 7 gives 1 while frame 6 gives 6. The gap has to be taken in unsigned
    // arithmetic: 0 - 0xFFFFFFFF is 1, so the hidden run of 3 goes on to 4 when the frame counter
    // wraps.
    const ObjectCase cases[] = {
        {"a gap of two frames restarts the runs", objectEntry(5 * kVisibleRun1, 5), 7, {{true, 1}}, 0, 1, 7},
        {"the next frame continues them", objectEntry(5 * kVisibleRun1, 5), 6, {{true, 1}}, 0, 6, 6},
        {"the same frame continues them", objectEntry(5 * kVisibleRun1, 5), 5, {{true, 1}}, 0, 6, 5},
        {"a counter that wrapped continues", objectEntry(3, 0xFFFFFFFFu), 0, {{false, 1}}, 4, 0, 0},
        {"visible run stops at 63", objectEntry(0, 0), 1, {{true, 64}}, 0, 63, 64},
        {"then one hidden clears it", objectEntry(0, 0), 1, {{true, 64}, {false, 1}}, 1, 0, 65},
        {"hidden run stops at 127", objectEntry(0, 0), 1, {{false, 130}}, 127, 0, 130},
        {"a visible result clears the hidden run", objectEntry(40, 9), 10, {{true, 1}}, 0, 1, 10},
    };
    for (const ObjectCase& c : cases) {
        SCOPED_TRACE(c.name);
        CameraObjectEntry e = c.start;
        // Goes up once per update across all groups of a case. The stored frame keeps moving after
        // a run has reached its limit: 64 visible results from frame 1 leave the run at 63 and the
        // frame at 64.
        u32 frame = c.firstFrame;
        for (const Updates& u : c.updates)
            for (u32 i = 0; i < u.times; ++i)
                e.update(u.visible, frame++);
        EXPECT_EQ(e.hiddenRun(), c.hidden);
        EXPECT_EQ(e.visibleRun(), c.visible);
        EXPECT_EQ(e.frame, c.frame);
    }
}

TEST(CameraHistory, RunUpdatesLeaveTheFlagsAlone) {
    // The bits around the two runs are set on purpose, so a carry out of a run or too wide a
    // clearing mask would show in the comparison of the whole word.
    const u32 flags = CameraObjectEntry::kHiddenByBitmask | CameraObjectEntry::kGroupVisible |
                      CameraObjectEntry::kReportedVisible | 0xABCD0000u;
    CameraObjectEntry e = objectEntry(flags | 7, 1, 11, 0x3F);
    // Frame 20 is 19 after the stored frame 1, so the hidden run of 7 goes and the visible run
    // starts at 1. The pending frame and the plane mask belong to other steps and must survive.
    e.update(true, 20);
    EXPECT_EQ(e.state, flags | kVisibleRun1);
    EXPECT_EQ(e.pendingFrame, 11u);
    EXPECT_EQ(e.planeMask, 0x3Fu);

    CameraNodeEntry n = nodeEntry(0xC0000005u, 0xFFFF0000u | 9, 1, 2);
    // The frame given is wider than its field and must be cut to kFrameMask, or it would spill
    // into the two top bits. The hidden run goes from 9 to 10 although the frames are far apart.
    n.update(false, 0x7FFFFFFFu);
    EXPECT_EQ(n.frameWord, 0xC0000000u | (0x7FFFFFFFu & CameraNodeEntry::kFrameMask));
    EXPECT_EQ(n.runs, 0xFFFF0000u | 10);
    EXPECT_EQ(n.word2, 1u);
}

struct NodeCase {
    const char* name;
    CameraNodeEntry start;
    std::vector<Updates> updates;
    u32 hidden, visible;
};

TEST(CameraHistory, NodeRunRules) {
    // Node entries have wider limits than object entries, 255 hidden and 127 visible, and no gap
    // rule: the entry last seen at frame 2 is updated at frame 100 and its visible run still goes
    // from 5 to 6.
    const NodeCase cases[] = {
        {"hidden run stops at 255", nodeEntry(0, 0), {{false, 300}}, 255, 0},
        {"visible run stops at 127", nodeEntry(0, 0), {{true, 200}}, 0, 127},
        {"an old entry keeps its runs", nodeEntry(2, 5u << 8), {{true, 1}}, 0, 6},
        {"a hidden result clears the visible run", nodeEntry(2, 5u << 8), {{false, 2}}, 2, 0},
    };
    for (const NodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        CameraNodeEntry e = c.start;
        u32 frame = 100;
        for (const Updates& u : c.updates)
            for (u32 i = 0; i < u.times; ++i)
                e.update(u.visible, frame++);
        EXPECT_EQ(e.hiddenRun(), c.hidden);
        EXPECT_EQ(e.visibleRun(), c.visible);
        // The loop has already stepped past the last update, hence the minus one.
        EXPECT_EQ(e.frame(), frame - 1);
    }
}

TEST(CameraHistory, BitmaskResetsAndSwaps) {
    CameraHistory history;
    history.resizeObjectEntries(10);
    history.resizeNodeEntries(10);

    struct BitmaskCase {
        u32 objectMask, cameraMask;
        bool hidden;
    };
    const BitmaskCase masks[] = {{0xF0, 0x0F, true}, {0x10F, 0x0F, false}, {0, 0xFFFFFFFF, true}, {1, 1, false}};
    // An object is hidden when the two masks share no bit: 0xF0 & 0x0F is 0, while 0x10F & 0x0F
    // leaves 0x0F. The entry is written afresh in each pass, so the bit cannot carry over from the
    // case before.
    for (const BitmaskCase& m : masks) {
        *history.objectEntry(3) = objectEntry(0x8000u | 0x55, 4, 4, 9);
        history.updateBitmaskHidden(3, m.objectMask, m.cameraMask);
        EXPECT_EQ(history.objectEntry(3)->state, 0x8000u | 0x55 | (m.hidden ? CameraObjectEntry::kHiddenByBitmask : 0));
        // The bitmask test is not a visibility result, so it must leave the frame and the runs as
        // they were.
        EXPECT_EQ(history.objectEntry(3)->frame, 4u);
    }

    *history.objectEntry(2) = objectEntry(0xFFFFFFFFu, 9, 9, 0x3F);
    // Clears bits 0 to 14 of the state, which takes both runs with it, and both frame numbers. The
    // plane mask stays.
    history.resetObjectEntry(2);
    const CameraObjectEntry o = *history.objectEntry(2);
    EXPECT_EQ(o.state, 0xFFFF8000u) << "only the reported-visible bit and the unused bits stay";
    EXPECT_EQ(o.frame, 0u);
    EXPECT_EQ(o.pendingFrame, 0u);
    EXPECT_EQ(o.planeMask, 0x3Fu);

    *history.nodeEntry(4) = nodeEntry(0xC0000123u, 0xFFFFFFFFu, 7, 7);
    // The node reset keeps the two top bits of the frame word and everything above the two runs,
    // which end at bit 14, but clears both extra words.
    history.resetNodeEntry(4);
    const CameraNodeEntry n = *history.nodeEntry(4);
    EXPECT_EQ(n.frameWord, 0xC0000000u);
    EXPECT_EQ(n.runs, 0xFFFF8000u);
    EXPECT_EQ(n.word2, 0u);
    EXPECT_EQ(n.word3, 0u);

    *history.objectEntry(0) = objectEntry(1, 2, 3, 4);
    *history.objectEntry(9) = objectEntry(5, 6, 7, 8);
    history.swapObjectEntries(0, 9);
    EXPECT_EQ(history.objectEntry(0)->state, 5u);
    EXPECT_EQ(history.objectEntry(9)->planeMask, 4u);
    // A second swap must restore both entries in full; a field left out of the swap would show up
    // here or in the checks above.
    history.swapObjectEntries(0, 9);
    EXPECT_EQ(history.objectEntry(0)->pendingFrame, 3u);
    EXPECT_EQ(history.objectEntry(9)->frame, 6u);

    *history.nodeEntry(1) = nodeEntry(1, 2, 3, 4);
    *history.nodeEntry(8) = nodeEntry(5, 6, 7, 8);
    history.swapNodeEntries(1, 8);
    history.swapNodeEntries(8, 1);
    EXPECT_EQ(history.nodeEntry(1)->word3, 4u);
    EXPECT_EQ(history.nodeEntry(8)->runs, 6u);

    // Indices outside the arrays change nothing and do not touch memory.
    history.updateBitmaskHidden(10, 0, 0);
    history.resetObjectEntry(-1);
    history.resetNodeEntry(10);
    history.swapObjectEntries(0, 10);
    history.swapNodeEntries(-1, 1);
    EXPECT_EQ(history.nodeEntry(1)->word3, 4u);
}

TEST(CameraHistory, ResizeKeepsPagesForGrowth) {
    // Declared outside the inner block, so that the history is destroyed before allocations and
    // frees are compared.
    KavroTest::AllocationCounter allocations;
    {
        CameraHistory history;
        history.resizeObjectEntries(300);
        EXPECT_EQ(history.objects().pageCount(), 2);
        // Each field gets a value derived from its index, so an entry that comes back after the
        // shrink can be told from a zeroed or misplaced one.
        for (i32 i = 0; i < 300; ++i)
            *history.objectEntry(i) = objectEntry(u32(i), u32(i) + 1, u32(i) + 2, u32(i) + 3);
        history.resizeObjectEntries(100);
        EXPECT_EQ(history.objectCount(), 100);
        EXPECT_EQ(history.objects().pageCount(), 1) << "the page count the traversal reads follows the count";
        EXPECT_EQ(history.objectEntry(100), nullptr);
        history.resizeObjectEntries(300);
        // A page holds 256 entries, so these lie on the second page. That page was out of use at a
        // count of 100 but was not freed, and its old contents return; growing does not clear
        // entries.
        for (i32 i = 256; i < 300; ++i)
            ASSERT_EQ(history.objectEntry(i)->planeMask, u32(i) + 3) << i;

        // A count of zero is the one size here that gives the pages back, so the next growth
        // starts from zeroed entries.
        history.resizeObjectEntries(0);
        EXPECT_EQ(history.objects().pageCapacity(), 0);
        history.resizeObjectEntries(300);
        for (i32 i = 0; i < 300; ++i)
            ASSERT_TRUE(history.objectEntry(i)->state == 0 && history.objectEntry(i)->planeMask == 0) << i;

        // 513 is two full pages of 256 and one entry more, which needs a third page.
        history.resizeNodeEntries(513);
        EXPECT_EQ(history.nodes().pageCount(), 3);
        EXPECT_EQ(history.nodeEntry(512)->frameWord, 0u);
    }
    EXPECT_EQ(allocations.allocs(), allocations.frees());
}

TEST(CameraHistory, DescriptorsNameTheLiveArrays) {
    CameraHistory history;
    history.resizeObjectEntries(5);
    history.resizeNodeEntries(300);
    DataStream stream;
    DataStreamWriter writer;
    writer.attach(&stream);
    history.writeObjectSet(writer);
    history.writeNodeSet(writer);
    writer.flush();
    writer.detach();

    DataStreamReader reader;
    reader.attach(&stream);
    FastDataSet<CameraObjectEntry> objects;
    FastDataSet<CameraNodeEntry> nodes;
    // The sets must be read in the order they were written, objects first, as they follow each
    // other in one stream.
    objects.read(reader);
    nodes.read(reader);
    EXPECT_EQ(objects.count(), 5);
    EXPECT_EQ(nodes.count(), 300);
    EXPECT_EQ(nodes.pageCount(), 2);
    // The traversal writes entries in place.
    nodes.get(299)->update(true, 7);
    EXPECT_EQ(history.nodeEntry(299)->visibleRun(), 1u);
    // Both sets let go of their descriptors while the history that owns the arrays is still alive.
    objects.release();
    nodes.release();
    reader.detach();
    // Fixes the size of a descriptor in the stream: two plain words and the space of two pointers,
    // whatever the pointer width.
    EXPECT_EQ(kFastDataDescriptorWords, 2 + 2 * kPointerWords);
}

} // namespace
