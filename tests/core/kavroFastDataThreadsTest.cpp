// Paged arrays read on another thread: descriptors sent over a stream while the array
// grows between requests, with the hold count seen from the owner's side, and a large
// array read completely by the reader.
#include "kavroDataStream.hpp"
#include "kavroFastData.hpp"

#include <gtest/gtest.h>

#include <memory>
#include <thread>

using namespace Kavro;

namespace {

// Both words are derived from the element's index, so an element read from the wrong place fails
// on either of them.
struct Record {
    u32 index;
    u32 check;
    u32 payload[6];
};

// The multiplication wraps modulo 2^32 and the multiplier is odd, so no two indices share a check
// word. Index 0 gives 0x5A5A5A5A, which keeps a zeroed element from passing.
u32 checkFor(i32 i) { return u32(i) * 2654435761u ^ 0x5A5A5A5Au; }

void fill(FastData<Record>& array, i32 from, i32 to) {
    for (i32 i = from; i < to; ++i)
        *array.get(i) = Record{u32(i), checkFor(i), {}};
}

void fill(FastData<u32>& array, i32 from, i32 to) {
    for (i32 i = from; i < to; ++i)
        *array.get(i) = checkFor(i);
}

// The owner's thread and a reader thread joined by a request stream and a reply stream.
struct Link {
    // The streams are declared before the ends attached to them, so they are destroyed after those
    // ends.
    DataStream requests;
    DataStream replies;
    DataStreamWriter ownerWriter;
    DataStreamReader ownerReader;
    Link() {
        ownerWriter.attach(&requests);
        ownerReader.attach(&replies);
    }
};

} // namespace

TEST(FastDataThreads, ReaderSeesTheOwnersElementsAndHoldsTheArrayPerRequest) {
    // A page holds 256 elements and the count runs one page ahead on exact multiples, so these
    // sizes take 1, 2, 20, 274 and 547 pages.
    constexpr i32 kSizes[] = {1, 256, 5000, 70000, 140000};
    constexpr u32 kStop = 0;
    constexpr u32 kRelease = 1;
    Link link;
    FastData<Record> array;

    std::thread reader([&] {
        DataStreamReader requests;
        DataStreamWriter replies;
        requests.attach(&link.requests);
        replies.attach(&link.replies);
        auto set = std::make_unique<FastDataSet<Record>>();
        // A round is a non-zero word, the descriptor, then the release word; a stop word comes
        // alone, with no descriptor after it.
        while (requests.readWord() != kStop) {
            set->read(requests);
            u32 mismatches = 0;
            for (i32 i = 0; i < set->count(); ++i) {
                const Record* r = set->get(i);
                // Looking through the source array works here because the owner is waiting for the
                // reply and does not resize meanwhile.
                if (r != set->source()->get(i) || r->index != u32(i) || r->check != checkFor(i))
                    ++mismatches;
            }
            replies.write(u32(set->count()));
            replies.write(mismatches);
            replies.flush();
            // Held until the owner has looked at the hold count.
            if (requests.readWord() == kRelease)
                set->release();
            // Sent after the release, so the owner's check for a zero hold count cannot run too
            // early.
            replies.write(kRelease);
            replies.flush();
        }
        requests.detach();
        replies.detach();
    });

    i32 filled = 0;
    for (i32 size : kSizes) {
        array.resize(size);
        // Only the new tail is written. The reader checks from index 0, so earlier elements must
        // have survived the growth.
        fill(array, filled, size);
        filled = size;
        link.ownerWriter.write(1);
        array.writeDescriptor(link.ownerWriter);
        link.ownerWriter.flush();

        EXPECT_EQ(link.ownerReader.readWord(), u32(size));
        EXPECT_EQ(link.ownerReader.readWord(), 0u) << size;
        EXPECT_EQ(array.holdCount(), 1u) << size;
        link.ownerWriter.write(kRelease);
        link.ownerWriter.flush();
        EXPECT_EQ(link.ownerReader.readWord(), kRelease);
        EXPECT_EQ(array.holdCount(), 0u) << size;
    }
    link.ownerWriter.write(kStop);
    link.ownerWriter.flush();
    reader.join();
}

TEST(FastDataThreads, LargeArrayIsReadCompletelyOnAnotherThread) {
    constexpr i32 kCount = 300000;
    Link link;
    FastData<u32> array;
    array.resize(kCount);
    fill(array, 0, kCount);
    ASSERT_GT(array.pageCount(), 512);

    i32 seen = 0;
    i32 mismatches = 0;
    u32 holdWhileReading = 0;
    std::thread reader([&] {
        DataStreamReader requests;
        requests.attach(&link.requests);
        auto set = std::make_unique<FastDataSet<u32>>();
        set->read(requests);
        // Taken before the release below, while this set's own hold still counts.
        holdWhileReading = set->source()->holdCount();
        for (i32 i = 0; i < set->count(); ++i, ++seen)
            if (*set->get(i) != checkFor(i))
                ++mismatches;
        set->release();
        requests.detach();
    });
    array.writeDescriptor(link.ownerWriter);
    link.ownerWriter.flush();
    // The join makes the reader's plain counters visible to the checks below.
    reader.join();

    EXPECT_EQ(seen, kCount);
    EXPECT_EQ(mismatches, 0);
    EXPECT_EQ(holdWhileReading, 1u);
    EXPECT_EQ(array.holdCount(), 0u);
}
