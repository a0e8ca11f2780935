// The command path under several threads: records of concurrent host threads arrive
// whole, records split by a staging flush arrive intact, barriers from many threads, and
// the worker's wait for an outstanding visibility request.
#include "kavroCommandRecord.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamTestAccess.hpp"
#include "kavroLibrary.hpp"
#include "kavroNewObject.hpp"
#include "kavroThreadCount.hpp"
#include "kavroWatchdog.hpp"
#include "kavroWrapper.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>
#include <utility>
#include <vector>

using namespace Kavro;
using QZ::Library;
using QZ::LibraryDefs;

namespace {

using Access = DataStreamTestAccess;

// The writing side of the command path without a worker: a test reads g_dataStream in
// the worker's place.
struct CommandCapture {
    CommandCapture() {
        g_dataStream = newObject<DataStream>("test g_dataStream", kCommandStreamWords);
        g_dataStreamWriter = newObject<DataStreamWriter>("test g_dataStreamWriter");
        g_dataStreamWriter->attach(g_dataStream);
        g_libraryLock.store(System::createMutex());
    }

    ~CommandCapture() {
        System::destroyMutex(g_libraryLock.exchange(nullptr));
        deleteObject(std::exchange(g_dataStreamWriter, nullptr));
        std::exchange(g_dataStream, nullptr)->release();
    }
};

// Test records: id kFirstTestId + thread, a length, then length words (thread << 24 |
// sequence), written in pieces of 1 to 12 words.
constexpr u32 kFirstTestId = 100;

void writeTestRecord(u32 thread, u32 length, u32& sequence, std::mt19937& random) {
    CommandRecord record(kFirstTestId + thread);
    record.word(length);
    u32 piece[12];
    for (u32 written = 0; written < length;) {
        u32 count = std::min<u32>(length - written, 1 + random() % 12);
        for (u32 i = 0; i < count; ++i)
            piece[i] = thread << 24 | sequence++;
        if (count == 1)
            record.word(piece[0]);
        else
            record.words(piece, count);
        written += count;
    }
}

TEST(LifecycleThreads, RecordsOfConcurrentHostThreadsNeverInterleave) {
    KavroTest::Watchdog watchdog("records of four host threads", std::chrono::seconds(60));
    constexpr u32 kThreads = 4;
    constexpr u32 kRecords = 3000;
    CommandCapture capture;
    std::vector<u32> expected(kThreads, 0);
    bool wellFormed = true;
    u32 recordsRead = 0;
    std::atomic<bool> hostsDone{false};

    std::thread worker([&] {
        DataStreamReader reader;
        reader.attach(g_dataStream);
        for (;;) {
            u32 id = reader.readWord();
            if (id == kCommandFinish)
                break;
            u32 thread = id - kFirstTestId;
            if (thread >= kThreads) {
                // The records cannot be told apart any more: take what the hosts still
                // write, so that none of them waits on a full ring.
                wellFormed = false;
                while (!hostsDone.load() || reader.hasData()) {
                    if (reader.hasData())
                        reader.readWord();
                    else
                        std::this_thread::yield();
                }
                break;
            }
            u32 length = reader.readWord();
            for (u32 i = 0; i < length; ++i)
                if (reader.readWord() != (thread << 24 | expected[thread]++))
                    wellFormed = false;
            ++recordsRead;
        }
        reader.detach();
    });

    std::vector<std::thread> hosts;
    for (u32 t = 0; t < kThreads; ++t) {
        hosts.emplace_back([t] {
            std::mt19937 random(t + 1);
            u32 sequence = 0;
            for (u32 r = 0; r < kRecords; ++r)
                writeTestRecord(t, random() % 300, sequence, random);
        });
    }
    for (std::thread& host : hosts)
        host.join();
    { CommandRecord record(kCommandFinish); }
    hostsDone = true;
    worker.join();
    EXPECT_TRUE(wellFormed);
    EXPECT_EQ(recordsRead, kThreads * kRecords);
}

TEST(LifecycleThreads, RecordSplitByAStagingFlushArrivesWhole) {
    CommandCapture capture;
    DataStreamReader reader;
    reader.attach(g_dataStream);

    {
        CommandRecord first(kFirstTestId);
        for (u32 i = 0; i < 250; ++i)
            first.word(i);
    }
    u32 block[12];
    for (u32 i = 0; i < 12; ++i)
        block[i] = 1000 + i;
    {
        CommandRecord second(kFirstTestId + 1);
        // 251 + 1 words are staged: the block does not fit and goes out after a flush.
        second.words(block, 12);
        EXPECT_EQ(Access::staged(*g_dataStreamWriter), 12);
        EXPECT_EQ(Access::ringIndex(*g_dataStreamWriter), 252u);
    }
    { CommandRecord finish(kCommandFinish); }

    EXPECT_EQ(reader.readWord(), kFirstTestId);
    for (u32 i = 0; i < 250; ++i)
        ASSERT_EQ(reader.readWord(), i);
    EXPECT_EQ(reader.readWord(), kFirstTestId + 1);
    u32 received[12];
    reader.readWords(received, 12);
    EXPECT_EQ(std::memcmp(received, block, sizeof(block)), 0);
    EXPECT_EQ(reader.readWord(), kCommandFinish);
    EXPECT_FALSE(reader.hasData());
    reader.detach();
}

// A camera word whose every stream word is 1, so a worker that lost track of the record
// would take it for another request.
const void* fakeCamera() {
    u32 words[kPointerWords];
    for (u32& word : words)
        word = kCommandResolveVisibility;
    const void* camera;
    std::memcpy(&camera, words, sizeof(camera));
    return camera;
}

// Returns true when done becomes set within a generous time.
bool becomesSet(const std::atomic<bool>& done) {
    for (int i = 0; i < 5000 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return done;
}

TEST(LifecycleThreads, WorkerWaitsForTheOutstandingRequestBeforeTheNextCommand) {
    KavroTest::Watchdog watchdog("the worker's wait for a request", std::chrono::seconds(60));
    // The test plays the traversal: its request names no camera, and it ends the request
    // itself.
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    // Command 1 split by a staging flush: its id is the 256th staged word.
    for (u32 i = 0; i < kStagingWords - 1; ++i)
        CommandRecord record(kLastCommandId + 1);
    { CommandRecord(kCommandResolveVisibility).pointer(fakeCamera()); }

    std::atomic<bool> barrierDone{false};
    std::thread host([&] {
        finishAPICommands();
        barrierDone = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(barrierDone) << "the barrier passed a request still being traversed";
    // The traversal of the request ends.
    System::releaseSemaphore(g_requestDoneSemaphore);
    const bool answered = becomesSet(barrierDone);
    EXPECT_TRUE(answered) << "the request record was misread";
    if (!answered)
        for (int i = 0; i < 4; ++i)
            System::releaseSemaphore(g_requestDoneSemaphore);
    host.join();
    EXPECT_EQ(Access::consumeIndex(*g_returnStreamReader), 1u);

    // The exit command right after a request waits for it too.
    { CommandRecord(kCommandResolveVisibility).pointer(fakeCamera()); }
    std::atomic<bool> exited{false};
    std::thread exiting([&] {
        Library::exit();
        exited = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    EXPECT_FALSE(exited);
    System::releaseSemaphore(g_requestDoneSemaphore);
    exiting.join();
    EXPECT_TRUE(exited);
}

TEST(LifecycleThreads, BarriersFromManyThreads) {
    KavroTest::Watchdog watchdog("barriers from four host threads and the exit", std::chrono::seconds(60));
    constexpr u32 kThreads = 4;
    constexpr u32 kBarriers = 25000;
    const int baseline = baselineThreadCount();
    Library::init(LibraryDefs::COLUMN_MAJOR, nullptr);
    std::vector<std::thread> hosts;
    for (u32 t = 0; t < kThreads; ++t) {
        hosts.emplace_back([t] {
            for (u32 i = 0; i < kBarriers; ++i) {
                if ((i + t) % 3 == 0)
                    CommandRecord record(13);
                if (i % 2 == 0)
                    finishAPICommands();
                else
                    Library::textCommand(nullptr, "finish_api_commands");
            }
        });
    }
    for (std::thread& host : hosts)
        host.join();
    EXPECT_EQ(Access::consumeIndex(*g_returnStreamReader), (kThreads * kBarriers) % g_returnStream->capacity());
    EXPECT_FALSE(g_returnStreamReader->hasData());
    Library::exit();
    EXPECT_EQ(settledThreadCount(baseline), baseline);
}

} // namespace
