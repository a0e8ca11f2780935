// Word streams between threads: a long stream of random records through a small ring with
// the reader moving to another thread, a blocked writer woken by draining, and references
// released from two threads at once.
#include "kavroDataStream.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamTestAccess.hpp"
#include "kavroDataStreamWriter.hpp"
#include "kavroMemory.hpp"
#include "kavroNewObject.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <random>
#include <thread>

using namespace Kavro;

namespace {

using Access = DataStreamTestAccess;

constexpr u32 kStressWords = 2000000;

// Each record is its length followed by that many - 1 words of a running sequence.
struct RecordChecker {
    // Reads records until at least words have been read in total; false on a mismatch.
    bool readUntil(DataStreamReader& reader, u64 words) {
        u32 payload[kStagingWords];
        while (wordsRead < words) {
            u32 length = reader.readWord();
            if (length == 0 || length > kStagingWords)
                return false;
            if (length > 1)
                reader.readWords(payload, length - 1);
            for (u32 i = 0; i + 1 < length; ++i)
                if (payload[i] != nextValue++)
                    return false;
            wordsRead += length;
        }
        return true;
    }

    u32 nextValue = 0;
    u64 wordsRead = 0;
};

// After a mismatch the reader takes whatever the writer still sends, so that the writer
// never waits on a full ring for a reader that has stopped.
void drainUntilDone(DataStreamReader& reader, const std::atomic<bool>& writerDone) {
    while (!writerDone.load() || reader.hasData()) {
        if (reader.hasData())
            reader.readWord();
        else
            std::this_thread::yield();
    }
}

constexpr std::chrono::seconds kLimit{60};

TEST(DataStreamThreads, RandomRecordsSurviveWrapAndReaderHandOver) {
    KavroTest::Watchdog watchdog("the record stream through a reader hand-over", kLimit);
    DataStream stream(256);
    ASSERT_EQ(stream.capacity(), 768u);
    std::atomic<u64> wordsWritten{0};
    std::atomic<bool> writerDone{false};

    std::thread writerThread([&] {
        DataStreamWriter writer;
        writer.attach(&stream);
        std::mt19937 random(12345);
        u32 record[kStagingWords];
        u32 value = 0;
        u64 words = 0;
        while (words < kStressWords) {
            u32 length = 1 + random() % kStagingWords;
            record[0] = length;
            for (u32 i = 1; i < length; ++i)
                record[i] = value++;
            writer.write(record, length);
            words += length;
            if (random() % 8 == 0)
                writer.flush();
        }
        writer.detach();
        wordsWritten = words;
        writerDone = true;
    });

    RecordChecker checker;
    bool firstHalfOk = false;
    std::thread firstReader([&] {
        DataStreamReader reader;
        reader.attach(&stream);
        firstHalfOk = checker.readUntil(reader, kStressWords / 2);
        if (!firstHalfOk)
            drainUntilDone(reader, writerDone);
        else
            // Fetch words beyond the hand-over point, which the next reader must see again.
            reader.ensure(1);
        reader.detach();
    });
    firstReader.join();
    EXPECT_TRUE(firstHalfOk);

    bool secondHalfOk = false;
    std::thread secondReader([&] {
        DataStreamReader reader;
        reader.attach(&stream);
        EXPECT_EQ(Access::readerThread(stream), System::currentThreadId());
        secondHalfOk = firstHalfOk && checker.readUntil(reader, kStressWords);
        if (!secondHalfOk)
            drainUntilDone(reader, writerDone);
        // The writer's final flush has been read whole: nothing is left over.
        writerThread.join();
        EXPECT_FALSE(reader.hasData());
        EXPECT_EQ(Access::accountingError(stream, nullptr, &reader), 0);
    });
    secondReader.join();
    EXPECT_TRUE(secondHalfOk);
    EXPECT_EQ(checker.wordsRead, wordsWritten.load());
    EXPECT_GE(checker.wordsRead, kStressWords);
}

TEST(DataStreamThreads, DrainingWakesABlockedWriter) {
    KavroTest::Watchdog watchdog("the blocked writer's wake-up", kLimit);
    DataStream stream(256);
    DataStreamReader reader;
    reader.attach(&stream);
    std::atomic<int> phase{0};

    std::thread writerThread([&] {
        DataStreamWriter writer;
        writer.attach(&stream);
        u32 value = 0;
        auto batch = [&] {
            for (u32 i = 0; i < kStagingWords; ++i)
                writer.write(value++);
            writer.flush();
        };
        batch();
        phase = 1;
        while (phase != 2)
            std::this_thread::yield();
        batch();
        batch();
        // The ring is full and the reader holds no unreturned words: this flush waits.
        phase = 3;
        batch();
        phase = 4;
        writer.detach();
    });

    while (phase != 1)
        std::this_thread::yield();
    // Fetch the first 256 words into the reader's buffer.
    EXPECT_TRUE(reader.ensure(kStagingWords));
    phase = 2;
    while (phase != 3)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(phase.load(), 3) << "the writer did not wait for room";

    // Consuming all it knows returns the words without a further refill.
    u32 mismatches = 0;
    for (u32 i = 0; i < kStagingWords; ++i)
        mismatches += reader.readWord() != i;
    EXPECT_EQ(mismatches, 0u);
    writerThread.join();
    EXPECT_EQ(phase.load(), 4);
    EXPECT_EQ(Access::spaceReleases(stream), 1u);
    for (u32 i = kStagingWords; i < 4 * kStagingWords; ++i)
        ASSERT_EQ(reader.readWord(), i);
}

TEST(DataStreamThreads, ConcurrentReleasesFreeTheStreamOnce) {
    KavroTest::Watchdog watchdog("the concurrent releases", kLimit);
    constexpr int kRounds = 500;
    const u32 freesBefore = g_freeCount.load();
    for (int round = 0; round < kRounds; ++round) {
        DataStream* stream = newObject<DataStream>("test stream", 256);
        ASSERT_NE(stream, nullptr);
        stream->addReference();
        std::atomic<int> ready{0};
        auto releaser = [&] {
            ready.fetch_add(1);
            while (ready.load() < 2) {
            }
            stream->release();
        };
        std::thread a(releaser);
        std::thread b(releaser);
        a.join();
        b.join();
    }
    // Each stream gives back two blocks: its ring and itself.
    EXPECT_EQ(g_freeCount.load() - freesBefore, u32(2 * kRounds));
}

} // namespace
