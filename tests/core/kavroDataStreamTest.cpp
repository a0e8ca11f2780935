// Word streams on one thread: the accounting after every step, flushes across the end of
// the ring, semaphore releases, moving ends and the pointer helper.
#include "kavroDataStream.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamTestAccess.hpp"
#include "kavroDataStreamWriter.hpp"

#include <gtest/gtest.h>

using namespace Kavro;

namespace {

using Access = DataStreamTestAccess;

// One stream with both ends attached on this thread, writing and checking a running count.
struct Rig {
    explicit Rig(u32 words) : stream(words) {
        writer.attach(&stream);
        reader.attach(&stream);
    }

    i64 accountingError() const { return Access::accountingError(stream, &writer, &reader); }

    void stage(u32 words) {
        for (u32 i = 0; i < words; ++i)
            writer.write(nextWritten++);
    }

    // Stages and flushes words (at most 256), checking the accounting at each step.
    void flush(u32 words) {
        stage(words);
        ASSERT_EQ(accountingError(), 0);
        writer.flush();
        ASSERT_EQ(accountingError(), 0);
    }

    // Reads every published word back in order.
    void drain() {
        while (reader.hasData()) {
            ASSERT_EQ(reader.readWord(), nextRead++);
            ASSERT_EQ(accountingError(), 0);
        }
        ASSERT_EQ(nextRead, nextWritten);
    }

    // Writes and reads words until the writer's ring index is index.
    void advanceTo(u32 index) {
        while (Access::ringIndex(writer) != index) {
            u32 at = Access::ringIndex(writer);
            u32 distance = index > at ? index - at : stream.capacity() - at + index;
            flush(std::min(distance, kStagingWords));
            drain();
        }
    }

    DataStream stream;
    DataStreamWriter writer;
    DataStreamReader reader;
    u32 nextWritten = 0;
    u32 nextRead = 0;
};

TEST(DataStream, RingIsSizePlus512WithSizesRaisedTo256) {
    struct Case {
        u32 words;
        u32 capacity;
    };
    const Case cases[] = {{0, 768}, {1, 768}, {255, 768}, {256, 768}, {kDefaultStreamWords, 1024}, {4096, 4608}};
    for (const Case& c : cases) {
        DataStream stream(c.words);
        EXPECT_EQ(stream.capacity(), c.capacity) << c.words;
        EXPECT_EQ(reinterpret_cast<uintptr_t>(Access::ring(stream)) % 16, 0u);
    }
    EXPECT_EQ(DataStream().capacity(), 1024u);
}

TEST(DataStream, CountersLieInSeparateSixteenByteBlocks) {
    EXPECT_EQ(alignof(DataStream), 16u);
    EXPECT_EQ(alignof(DataStreamWriter), 16u);
    EXPECT_EQ(alignof(DataStreamReader), 16u);
    DataStream stream;
    EXPECT_EQ(Access::freeWordsOffset(stream), 0u);
    EXPECT_EQ(Access::availableWordsOffset(stream), 16u);
    EXPECT_GE(Access::firstOtherFieldOffset(stream), 20u);
    // The fields read on every copy never share a cache line with a counter, wherever
    // the 16-byte-aligned stream starts.
    EXPECT_GE(Access::firstOtherFieldOffset(stream), Access::countersEndOffset(stream) + kCacheLineBytes - 1);
}

TEST(DataStream, FlushTable) {
    struct Case {
        const char* name;
        u32 startIndex;
        u32 staged;
        u32 endIndex;
        u32 dataReleases;
    };
    // DataStream(256) has a ring of 768 words.
    const Case cases[] = {
        {"empty flush at the start", 0, 0, 0, 0},
        {"empty flush after wrap-around traffic", 700, 0, 700, 0},
        {"inside the ring", 10, 100, 110, 1},
        {"across the end", 700, 100, 32, 1},
        {"ending exactly at the end", 668, 100, 0, 1},
        {"a whole staging area to the end", 512, 256, 0, 1},
        {"a whole staging area across the end", 767, 256, 255, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(256);
        ASSERT_EQ(rig.stream.capacity(), 768u);
        rig.advanceTo(c.startIndex);
        const u32 releases = Access::dataReleases(rig.stream);
        const u32 freeWords = Access::freeWords(rig.stream);
        const i32 knownFree = Access::knownFree(rig.writer);
        const u32 first = rig.nextWritten;

        rig.stage(c.staged);
        // The staged block has the phase of its place in the ring.
        EXPECT_EQ(streamPhaseWords(Access::stagedBlock(rig.writer)),
                  streamPhaseWords(Access::ring(rig.stream) + c.startIndex));
        ASSERT_EQ(rig.accountingError(), 0);
        rig.writer.flush();
        ASSERT_EQ(rig.accountingError(), 0);

        EXPECT_EQ(Access::ringIndex(rig.writer), c.endIndex);
        EXPECT_EQ(Access::dataReleases(rig.stream) - releases, c.dataReleases);
        EXPECT_EQ(Access::room(rig.writer), 256);
        EXPECT_EQ(Access::staged(rig.writer), 0);
        if (c.staged == 0) {
            EXPECT_EQ(Access::freeWords(rig.stream), freeWords);
            EXPECT_EQ(Access::knownFree(rig.writer), knownFree);
            EXPECT_EQ(Access::availableWords(rig.stream), 0u);
            EXPECT_FALSE(rig.reader.hasData());
        }
        // The words stand in the ring in order, wrapping to ring[0].
        const u32* ring = Access::ring(rig.stream);
        for (u32 i = 0; i < c.staged; ++i)
            ASSERT_EQ(ring[(c.startIndex + i) % 768], first + i) << i;
        rig.drain();
    }
}

// Blocks of kDirectCopyWords or more skip the staging buffers: after the words staged before
// them, in order, across the end of the ring, held back until a flush like staged words
// unless 256 or more are held back; read straight from the ring when the buffer is empty.
TEST(DataStream, LargeBlocksGoStraightToAndFromTheRing) {
    struct Case {
        const char* name;
        u32 startIndex;
        u32 before;
        u32 block;
        u32 after;
        bool publishedBeforeFlush;
    };
    const Case cases[] = {
        {"a block inside the ring", 10, 0, 100, 0, false},
        {"a block across the end", 700, 0, 100, 0, false},
        {"a whole staging area across the end", 767, 0, 256, 0, true},
        {"staged words before and after it", 10, 5, kDirectCopyWords, 3, false},
        {"staged words and the block reach 256", 0, 200, 100, 0, true},
        {"a block just below the direct size", 700, 0, kDirectCopyWords - 1, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(256);
        rig.advanceTo(c.startIndex);
        const u32 first = rig.nextWritten;
        rig.stage(c.before);
        u32 block[kStagingWords];
        for (u32 i = 0; i < c.block; ++i)
            block[i] = rig.nextWritten++;
        rig.writer.write(block, c.block);
        ASSERT_EQ(rig.accountingError(), 0);
        EXPECT_EQ(rig.reader.hasData(), c.publishedBeforeFlush);
        rig.stage(c.after);
        rig.writer.flush();
        ASSERT_EQ(rig.accountingError(), 0);
        const u32 total = c.before + c.block + c.after;
        EXPECT_EQ(Access::ringIndex(rig.writer), (c.startIndex + total) % 768);
        const u32* ring = Access::ring(rig.stream);
        for (u32 i = 0; i < total; ++i)
            ASSERT_EQ(ring[(c.startIndex + i) % 768], first + i) << i;

        u32 read[kStagingWords];
        for (u32 count : {c.before, c.block, c.after}) {
            if (count == 0)
                continue;
            rig.reader.readWords(read, count);
            for (u32 i = 0; i < count; ++i)
                ASSERT_EQ(read[i], rig.nextRead++) << i;
            ASSERT_EQ(rig.accountingError(), 0);
        }
        EXPECT_FALSE(rig.reader.hasData());
        EXPECT_EQ(Access::unreturned(rig.reader), 0u);
        // The stream goes on from there, staged and direct.
        rig.flush(7);
        rig.drain();
    }
}

// A write never waits where staging would not: a large block that the ring has no room
// for yet is staged like a small one, and goes to the ring at the flush.
TEST(DataStream, LargeBlockWithoutRoomIsStagedNotWaitedFor) {
    Rig rig(256);
    rig.flush(256);
    rig.flush(256);
    rig.flush(200);
    ASSERT_EQ(Access::knownFree(rig.writer), 56);
    u32 block[100];
    for (u32& word : block)
        word = rig.nextWritten++;
    rig.writer.write(block, 100);
    EXPECT_EQ(Access::staged(rig.writer), 100);
    ASSERT_EQ(rig.accountingError(), 0);
    while (rig.reader.hasData())
        ASSERT_EQ(rig.reader.readWord(), rig.nextRead++);
    EXPECT_EQ(rig.nextRead, rig.nextWritten - 100);
    // The reader has returned its words: the flush finds room.
    rig.writer.flush();
    ASSERT_EQ(rig.accountingError(), 0);
    rig.drain();
}

TEST(DataStream, FullRingWaitsOnlyUntilTheReaderReturnsWords) {
    Rig rig(256);
    for (u32 i = 0; i < 3; ++i)
        rig.flush(256);
    EXPECT_EQ(Access::knownFree(rig.writer), 0);
    EXPECT_EQ(Access::freeWords(rig.stream), 0u);
    // Three publishes, but only the first one found the counter at 0.
    EXPECT_EQ(Access::dataReleases(rig.stream), 1u);
    EXPECT_EQ(Access::spaceReleases(rig.stream), 0u);

    rig.drain();
    // Consuming everything it knows returns it all at once, with one release.
    EXPECT_EQ(Access::freeWords(rig.stream), 768u);
    EXPECT_EQ(Access::unreturned(rig.reader), 0u);
    EXPECT_EQ(Access::spaceReleases(rig.stream), 1u);

    // The next flush takes the returned words through the one space release.
    rig.flush(10);
    EXPECT_EQ(Access::knownFree(rig.writer), 758);
    EXPECT_EQ(Access::freeWords(rig.stream), 0u);
    rig.drain();
}

TEST(DataStream, PublishingToANonEmptyCounterReleasesNothing) {
    Rig rig(256);
    rig.flush(3);
    rig.flush(4);
    EXPECT_EQ(Access::dataReleases(rig.stream), 1u);
    EXPECT_EQ(Access::availableWords(rig.stream), 7u);
    rig.drain();
    rig.flush(1);
    EXPECT_EQ(Access::dataReleases(rig.stream), 2u);
    rig.drain();
}

TEST(DataStream, CopyAndPublishAreSeparateSteps) {
    Rig rig(256);
    rig.stage(5);
    Access::copyToRing(rig.writer);
    EXPECT_EQ(rig.accountingError(), 0);
    EXPECT_EQ(Access::availableWords(rig.stream), 0u);
    EXPECT_FALSE(rig.reader.hasData());
    Access::publish(rig.writer);
    EXPECT_EQ(rig.accountingError(), 0);
    EXPECT_TRUE(rig.reader.hasData());
    rig.drain();
}

TEST(DataStream, ReserveFlushesOnlyWhenTheRecordDoesNotFit) {
    Rig rig(256);
    rig.stage(250);
    rig.writer.reserve(6);
    EXPECT_EQ(Access::staged(rig.writer), 250);
    rig.writer.reserve(7);
    EXPECT_EQ(Access::staged(rig.writer), 0);
    EXPECT_EQ(Access::room(rig.writer), 256);
    // A block that does not fit goes whole into the next staging area.
    u32 block[12];
    rig.stage(250);
    for (u32 i = 0; i < 12; ++i)
        block[i] = rig.nextWritten++;
    rig.writer.write(block, 12);
    EXPECT_EQ(Access::staged(rig.writer), 12);
    rig.writer.flush();
    rig.drain();
}

TEST(DataStream, ReadersHandOverTheOldestUnconsumedWord) {
    DataStream stream(256);
    DataStreamWriter writer;
    writer.attach(&stream);
    for (u32 i = 0; i < 300; ++i)
        writer.write(i);
    writer.flush();

    DataStreamReader first;
    first.attach(&stream);
    for (u32 i = 0; i < 5; ++i)
        ASSERT_EQ(first.readWord(), i);
    // first has fetched words beyond 5 into its buffer.
    ASSERT_TRUE(first.ensure(100));
    first.detach();
    EXPECT_EQ(Access::accountingError(stream, &writer, nullptr), 0);

    DataStreamReader second;
    second.attach(&stream);
    EXPECT_EQ(Access::accountingError(stream, &writer, &second), 0);
    for (u32 i = 5; i < 300; ++i)
        ASSERT_EQ(second.readWord(), i);
    EXPECT_FALSE(second.hasData());
    EXPECT_EQ(Access::accountingError(stream, &writer, &second), 0);
}

TEST(DataStream, HasDataNeverBlocks) {
    DataStreamReader detached;
    EXPECT_FALSE(detached.hasData());

    Rig rig(256);
    EXPECT_FALSE(rig.reader.hasData());
    rig.stage(1);
    EXPECT_FALSE(rig.reader.hasData()) << "staged words are not published";
    rig.writer.flush();
    EXPECT_TRUE(rig.reader.hasData());
    rig.drain();
    EXPECT_FALSE(rig.reader.hasData());
    rig.reader.detach();
    EXPECT_FALSE(rig.reader.hasData());
}

TEST(DataStream, AttachKeepsStagedWords) {
    DataStream a(256);
    DataStream b(256);
    DataStreamReader readerA;
    DataStreamReader readerB;
    readerA.attach(&a);
    readerB.attach(&b);

    // Attached elsewhere: the staged words go to the stream they were written for.
    DataStreamWriter writer;
    writer.attach(&a);
    for (u32 i = 0; i < 5; ++i)
        writer.write(i);
    writer.attach(&b);
    EXPECT_EQ(Access::accountingError(a, nullptr, &readerA), 0);
    for (u32 i = 0; i < 5; ++i)
        ASSERT_EQ(readerA.readWord(), i);
    EXPECT_FALSE(readerA.hasData());

    // Staged while detached: the words move to the phase of the new ring position (b's
    // ring index is 0, a's is 5).
    writer.detach();
    for (u32 i = 10; i < 13; ++i)
        writer.write(i);
    writer.attach(&a);
    EXPECT_EQ(streamPhaseWords(Access::stagedBlock(writer)), streamPhaseWords(Access::ring(a) + 5));
    writer.flush();
    EXPECT_EQ(Access::accountingError(a, &writer, &readerA), 0);
    for (u32 i = 10; i < 13; ++i)
        ASSERT_EQ(readerA.readWord(), i);
    EXPECT_FALSE(readerB.hasData());
}

TEST(DataStream, PointersTakeOneWordOn32BitAndTwoOn64Bit) {
    EXPECT_EQ(kPointerWords, sizeof(void*) == 4 ? 1u : 2u);
    Rig rig(256);
    int target = 0;
    rig.writer.writePointer(&target);
    rig.writer.writePointer(nullptr);
    EXPECT_EQ(Access::staged(rig.writer), i32(2 * kPointerWords));
    rig.writer.flush();
    EXPECT_EQ(rig.reader.readPointer(), &target);
    EXPECT_EQ(rig.reader.readPointer(), nullptr);
    EXPECT_EQ(rig.accountingError(), 0);
}

TEST(DataStream, CommitReadAccountsForWordsReadInPlace) {
    Rig rig(256);
    rig.flush(10);
    ASSERT_TRUE(rig.reader.ensure(4));
    u32*& cursor = rig.reader.currentReadPointer();
    for (u32 i = 0; i < 4; ++i)
        EXPECT_EQ(*cursor++, rig.nextRead++);
    rig.reader.commitRead(4);
    EXPECT_EQ(rig.accountingError(), 0);
    EXPECT_EQ(Access::consumeIndex(rig.reader), 4u);
    rig.drain();
}

TEST(DataStream, EndsClaimTheirThreadAndGiveItUp) {
    Rig rig(256);
    EXPECT_EQ(Access::writerThread(rig.stream), System::currentThreadId());
    EXPECT_EQ(Access::readerThread(rig.stream), System::currentThreadId());
    rig.stream.releaseWriterThread();
    rig.stream.releaseReaderThread();
    EXPECT_EQ(Access::writerThread(rig.stream), kNoThread);
    EXPECT_EQ(Access::readerThread(rig.stream), kNoThread);
}

} // namespace
