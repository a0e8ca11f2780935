// Word throughput from one thread to another in records of 1, 13 and 256 words: through a
// DataStream, through a std::mutex + std::deque queue of the same capacity, and a
// single-thread memcpy of the same bytes as the floor.
#include "kavroDataStream.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroDataStreamWriter.hpp"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

using namespace Kavro;

namespace {

// Each benchmark moves about 2^18 words per iteration, cut into records whose first word counts
// down to 0. In the two threaded versions a consumer adds up the last word of each record and, on
// meeting the 0, sends its running sum back through a second queue. The producer waits for that
// sum, so an iteration covers delivery and not just sending. After the timed loop a record
// starting with kStop ends the consumer, which must happen before the join. The copy version fills
// the same records but needs no handshake.
constexpr u32 kWordsPerIteration = 1u << 18;
constexpr u32 kQueueWords = 4096;
// Cannot be mistaken for data: the first word of a record is its sequence number, which stays
// below 2^18.
constexpr u32 kStop = 0xFFFFFFFFu;

void fillRecord(u32* record, u32 words, u32 sequence) {
    for (u32 i = 0; i < words; ++i)
        record[i] = sequence + i;
}

void streamThroughput(benchmark::State& state) {
    const u32 recordWords = u32(state.range(0));
    // Rounds down: 13-word records give 20,164 per iteration, or 262,132 words. The byte count at
    // the end is built from the rounded figure.
    const u32 records = kWordsPerIteration / recordWords;
    DataStream stream(kQueueWords);
    DataStream ack(kDefaultStreamWords);

    std::thread consumer([&] {
        DataStreamReader reader;
        reader.attach(&stream);
        DataStreamWriter done;
        done.attach(&ack);
        u32 record[kStagingWords];
        u32 sum = 0;
        for (;;) {
            reader.readWords(record, recordWords);
            if (record[0] == kStop)
                break;
            // Carried on from iteration to iteration and free to wrap; the value only gives the
            // received words a use.
            sum += record[recordWords - 1];
            if (record[0] == 0) {
                // Last record of an iteration: tell the producer.
                done.write(sum);
                done.flush();
            }
        }
        done.detach();
        reader.detach();
    });

    DataStreamWriter writer;
    writer.attach(&stream);
    DataStreamReader doneReader;
    doneReader.attach(&ack);
    u32 record[kStagingWords];
    for (auto _ : state) {
        // Runs from records - 1 down to 0, so the last record marks itself with a first word of 0.
        for (u32 r = records; r-- > 0;) {
            fillRecord(record, recordWords, r);
            writer.write(record, recordWords);
        }
        // Has to come before the wait: if the record with the 0 stayed behind in the writer, the
        // consumer would not answer and both threads would wait for each other.
        writer.flush();
        benchmark::DoNotOptimize(doneReader.readWord());
    }
    record[0] = kStop;
    // Sent at full length because the consumer reads recordWords at a time; the words after the
    // first are left over from the last record.
    writer.write(record, recordWords);
    writer.detach();
    consumer.join();
    doneReader.detach();
    state.SetBytesProcessed(i64(state.iterations()) * records * recordWords * sizeof(u32));
}

// What a user would write instead: a bounded word queue under one lock.
struct LockedQueue {
    // Waits until the whole record fits, so records go in unsplit. With 256-word records it blocks
    // once more than 3,840 words are queued; a count above kQueueWords would wait forever.
    void push(const u32* words, u32 count) {
        std::unique_lock<std::mutex> lock(mutex);
        notFull.wait(lock, [&] { return queue.size() + count <= kQueueWords; });
        queue.insert(queue.end(), words, words + count);
        // One wake-up is enough because each queue has a single thread pushing and a single thread
        // popping.
        notEmpty.notify_one();
    }

    void pop(u32* words, u32 count) {
        std::unique_lock<std::mutex> lock(mutex);
        notEmpty.wait(lock, [&] { return queue.size() >= count; });
        std::copy(queue.begin(), queue.begin() + count, words);
        queue.erase(queue.begin(), queue.begin() + count);
        notFull.notify_one();
    }

    std::mutex mutex;
    std::condition_variable notEmpty;
    std::condition_variable notFull;
    std::deque<u32> queue;
};

void lockedQueueThroughput(benchmark::State& state) {
    const u32 recordWords = u32(state.range(0));
    const u32 records = kWordsPerIteration / recordWords;
    LockedQueue queue;
    LockedQueue ack;

    std::thread consumer([&] {
        u32 record[kStagingWords];
        u32 sum = 0;
        for (;;) {
            queue.pop(record, recordWords);
            if (record[0] == kStop)
                break;
            sum += record[recordWords - 1];
            if (record[0] == 0)
                ack.push(&sum, 1);
        }
    });

    u32 record[kStagingWords];
    for (auto _ : state) {
        for (u32 r = records; r-- > 0;) {
            fillRecord(record, recordWords, r);
            queue.push(record, recordWords);
        }
        u32 sum;
        ack.pop(&sum, 1);
        benchmark::DoNotOptimize(sum);
    }
    record[0] = kStop;
    queue.push(record, recordWords);
    consumer.join();
    state.SetBytesProcessed(i64(state.iterations()) * records * recordWords * sizeof(u32));
}

// The floor: the same records copied once on one thread into a ring of the stream's size.
void memcpyThroughput(benchmark::State& state) {
    const u32 recordWords = u32(state.range(0));
    const u32 records = kWordsPerIteration / recordWords;
    static u32 ring[kQueueWords + kRingExtraWords];
    const u32 capacity = kQueueWords + kRingExtraWords;
    u32 record[kStagingWords];
    u32 at = 0;
    for (auto _ : state) {
        for (u32 r = records; r-- > 0;) {
            fillRecord(record, recordWords, r);
            // A record is not split at the end of the ring: if it does not fit in the remaining
            // words, they are skipped and it goes to the start.
            if (at + recordWords > capacity)
                at = 0;
            std::memcpy(ring + at, record, recordWords * sizeof(u32));
            at += recordWords;
        }
        benchmark::DoNotOptimize(ring);
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * records * recordWords * sizeof(u32));
}

} // namespace

// Wall-clock time, since the producer's CPU time would leave out the periods it spends blocked on
// the consumer.
BENCHMARK(streamThroughput)->Arg(1)->Arg(13)->Arg(256)->UseRealTime();
BENCHMARK(lockedQueueThroughput)->Arg(1)->Arg(13)->Arg(256)->UseRealTime();
BENCHMARK(memcpyThroughput)->Arg(1)->Arg(13)->Arg(256);
