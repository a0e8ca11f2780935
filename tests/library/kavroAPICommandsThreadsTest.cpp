// API commands from several host threads at once: records stay whole and in each
// thread's order, and creates, setters and releases racing through the real worker
// leave every count right.
#include "kavroCommandCapture.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroStatistics.hpp"
#include "kavro.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

// Sizes the object array, the table of expected sequences and the expected record count, so a new
// value needs no other edit as long as tags stay exact: the largest now is 3 * 100000 + 149 =
// 300149, far below 2^24.
constexpr u32 kThreads = 4;

// A value that names its thread and its place in that thread's sequence, exact as a float.
f32 tag(u32 thread, u32 sequence) { return f32(thread * 100000 + sequence); }
// Undoes tag by integer division, with the remainder giving the sequence: 300149 gives thread 3
// and sequence 149. This holds only while a sequence stays below 100000.
u32 tagThread(f32 value) { return u32(value) / 100000; }
u32 tagSequence(f32 value) { return u32(value) % 100000; }

// Reinterprets the word's bits without converting its value; tile words hold integers and are
// converted by value instead.
f32 floatAt(const Words& words, size_t i) { return std::bit_cast<f32>(words[i]); }

// Copies the bytes, since a pointer may span several words and need not be aligned within them.
// The caller steps over it with kPointerWords.
const void* pointerAt(const Words& words, size_t i) {
    const void* p;
    std::memcpy(&p, &words[i], sizeof(p));
    return p;
}

// Checks that every payload word of one record carries the same thread's tag, and
// returns that thread and the record's sequence number.
struct Tagged {
    // Stays ~0u when a record has no payload values, which the walk uses to skip the checks by
    // thread.
    u32 thread = ~0u;
    u32 sequence = 0;
    bool consistent = true;
    // The first value sets the expected thread and sequence and each later one is compared with
    // it. Once cleared, consistent is never set again.
    void see(f32 value) {
        if (thread == ~0u) {
            thread = tagThread(value);
            sequence = tagSequence(value);
        } else if (tagThread(value) != thread || tagSequence(value) != sequence) {
            consistent = false;
        }
    }
};

// Each thread fills all values of a command with one tag, so a word from another thread or round
// shows up as a mismatch when the captured stream is parsed record by record.
TEST(APICommandsThreads, RecordsOfManyThreadsNeverInterleave) {
    constexpr u32 kRounds = 150;
    CommandCapture capture;
    OBBModel* model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    Camera* camera = Camera::create();
    Object* objects[kThreads];
    for (Object*& object : objects)
        object = Object::create(model);
    // Completes the creates before capture starts; the exact record count below has no room for
    // them.
    finishAPICommands();

    capture.start();
    std::vector<std::thread> hosts;
    for (u32 t = 0; t < kThreads; ++t) {
        // Takes t by value because the loop changes it while the threads run; the other references
        // stay valid until the joins.
        hosts.emplace_back([&, t] {
            for (u32 i = 0; i < kRounds; ++i) {
                const f32 v = tag(t, i);
                Matrix4x4 m;
                for (f32& e : m.m)
                    e = v;
                objects[t]->setObjectToCellMatrix(m);
                Vector4 planes[32];
                for (Vector4& p : planes)
                    p = Vector4(v, v, v, v);
                // The count runs through 0 to 32, so record lengths vary between threads and
                // rounds: thread 0 sends 0 planes, then 7, then 14. All 32 planes are filled
                // whatever the count.
                camera->setCullPlanes(planes, int((i * 7 + t) % 33), Camera::CELL_SPACE);
                Tile tiles[16];
                for (Tile& tile : tiles)
                    tile = Tile{i32(v), i32(v), i32(v), i32(v)};
                // Varies from 0 to 16 tiles; thread 3 sends none at i = 14, as 17 % 17 is 0.
                camera->setTilingScenario(tiles, int((i + t) % 17));
                objects[t]->setCullDistance(v, v);
            }
        });
    }
    for (std::thread& host : hosts)
        host.join();
    const Words words = capture.take();
    capture.stop();

    // Walks the records by their ids; each must be one thread's, in that thread's order.
    const void* imp = HandleAccess::impCamera(camera);
    // Holds the lowest sequence still acceptable for each thread and record kind: 0 matrix, 1
    // planes, 2 tiles, 3 cull distance.
    u32 next[kThreads][4] = {};
    size_t records = 0;
    size_t i = 0;
    bool whole = true;
    while (i < words.size() && whole) {
        const u32 id = words[i++];
        Tagged tagged;
        // Every record parsed here starts with its id and then the target pointer, ahead of any
        // count or payload.
        const void* target = pointerAt(words, i);
        i += kPointerWords;
        u32 kind = 0;
        switch (id) {
        case kCommandSetObjectToCellMatrix:
            for (u32 k = 0; k < kMatrix3x4Elements; ++k)
                tagged.see(floatAt(words, i++));
            kind = 0;
            break;
        case kCommandSetCullPlanes: {
            const u32 count = words[i++];
            for (u32 k = 0; k < 4 * count; ++k)
                tagged.see(floatAt(words, i++));
            // The space word follows the planes and must be consumed to reach the next id. The
            // loop only runs while whole is true, so the short circuit cannot skip the increment.
            whole = whole && words[i++] == Camera::CELL_SPACE && count <= 32;
            kind = 1;
            break;
        }
        case kCommandSetTilingScenario: {
            const u32 count = words[i++];
            for (u32 k = 0; k < 4 * count; ++k)
                tagged.see(f32(i32(words[i++])));
            whole = whole && count <= 16;
            kind = 2;
            break;
        }
        case kCommandSetCullDistance:
            tagged.see(floatAt(words, i++));
            tagged.see(floatAt(words, i++));
            kind = 3;
            break;
        default:
            whole = false;
            // Continues the while loop, which then ends because whole is false, so an unknown id
            // is not counted as a record.
            continue;
        }
        ++records;
        ASSERT_TRUE(tagged.consistent) << "record " << records << " mixes threads";
        if (tagged.thread == ~0u)
            continue; // no planes or tiles: nothing to tell its thread by
        ASSERT_LT(tagged.thread, kThreads);
        // Object commands carry the handle as their target, while camera commands carry the
        // implementation pointer.
        const bool objectRecord = kind == 0 || kind == 3;
        EXPECT_EQ(target, objectRecord ? static_cast<const void*>(HandleAccess::handle(objects[tagged.thread])) : imp);
        // Records with no planes or tiles carry no tag, so a thread's sequence may skip.
        EXPECT_GE(tagged.sequence, next[tagged.thread][kind]) << "thread " << tagged.thread << " kind " << kind;
        next[tagged.thread][kind] = tagged.sequence + 1;
    }
    EXPECT_TRUE(whole) << "a record was cut at word " << i;
    EXPECT_EQ(i, words.size());
    // Four commands per round make 4 * 150 * 4 = 2400 records, including those without a tag.
    EXPECT_EQ(records, size_t(kThreads) * kRounds * 4);
    for (u32 t = 0; t < kThreads; ++t) {
        // Matrix and cull distance records always carry a tag, so the last one, sequence 149, must
        // leave 150 here.
        EXPECT_EQ(next[t][0], kRounds);
        EXPECT_EQ(next[t][3], kRounds);
    }

    for (Object* object : objects)
        object->release();
    model->release();
    camera->release();
    finishAPICommands();
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEOBJECTS) + Library::getStatistic(LibraryDefs::STAT_LIVEMODELS), 0.0f);
}

TEST(APICommandsThreads, CreatesSettersAndReleasesFromManyThreads) {
    constexpr u32 kObjects = 500;
    Library::init(LibraryDefs::COLUMN_MAJOR, nullptr);
    OBBModel* shared = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
    std::vector<std::thread> hosts;
    for (u32 t = 0; t < kThreads; ++t) {
        hosts.emplace_back([shared, t] {
            OBBModel* own = OBBModel::create(Vector3(0, 0, 0), Vector3(f32(t + 1), 1, 1));
            Cell* cell = Cell::create();
            std::vector<Object*> objects;
            for (u32 i = 0; i < kObjects; ++i) {
                // Odd objects start with the model all threads share and even ones with this
                // thread's own. Every third is then set to the shared model, which moves objects
                // such as 0 and 6 off their own model.
                Object* object = Object::create(i % 2 ? shared : own);
                object->setCell(cell);
                object->setBitmask(t);
                object->setCullDistance(0.0f, f32(i));
                if (i % 3 == 0)
                    object->setModel(shared);
                objects.push_back(object);
                // Release half of them at once and the rest after, so that blocks go back
                // to the pool on the worker while this thread takes new ones.
                if (i % 2 == 0) {
                    objects.back()->release();
                    objects.pop_back();
                }
                // Makes each thread wait five times, at 0, 100, 200, 300 and 400, while the others
                // may still be issuing commands.
                if (i % 100 == 0)
                    finishAPICommands();
            }
            if (t == 0) {
                Camera* camera = Camera::create();
                camera->setCell(cell);
                camera->release();
            }
            for (Object* object : objects)
                object->release();
            own->release();
            cell->release();
        });
    }
    for (std::thread& host : hosts)
        host.join();
    // The joins only end the host threads; the releases they queued must also be finished before
    // the counts are read.
    finishAPICommands();
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEOBJECTS), 0.0f);
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVECELLS), 0.0f);
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVECAMERAS), 0.0f);
    // Only the shared model is left, as each thread has released its own.
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEMODELS), 1.0f);
    shared->release();
    finishAPICommands();
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEMODELS), 0.0f);
    Library::exit();
}

TEST(APICommandsThreads, CamerasCreatedOnTwoThreadsAtOnce) {
    constexpr u32 kCameras = 50;
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    std::vector<std::thread> hosts;
    std::vector<Camera*> made[2];
    // Each thread appends only to its own vector, so the lists need no lock.
    for (u32 t = 0; t < 2; ++t)
        hosts.emplace_back([&made, t] {
            for (u32 i = 0; i < kCameras; ++i) {
                Camera* camera = Camera::create();
                camera->setProperties(i);
                made[t].push_back(camera);
            }
        });
    for (std::thread& host : hosts)
        host.join();
    // Read without finishAPICommands first, so the test requires all 100 cameras to be counted by
    // the time the creating threads have joined.
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVECAMERAS), f32(2 * kCameras));
    for (auto& cameras : made)
        for (Camera* camera : cameras) {
            ASSERT_NE(camera, nullptr);
            camera->release();
        }
    // The count is expected to reach zero only after the queued releases have run.
    finishAPICommands();
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVECAMERAS), 0.0f);
    Library::exit();
}

} // namespace
