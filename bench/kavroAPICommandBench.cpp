// Cost of an API command from the host's side (Object::setObjectToCellMatrix from one and
// from four threads, sustained through the worker, in bursts and amid the host's own work)
// and the worker's rate of decoding and applying such records, each against what a user
// would write instead doing the same work: a std::mutex-protected queue or vector of the
// same records, applied with the object store's own setter.
#include "kavroAPICommands.hpp"
#include "kavroAPIWorker.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroNewObject.hpp"
#include "kavroObjectData.hpp"
#include "kavroWrapper.hpp"
#include "kavro.hpp"

#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

constexpr int kMaxThreads = 4;
// id, handle, 12 floats: the record of setObjectToCellMatrix.
constexpr u32 kRecordWords = 1 + kPointerWords + kMatrix3x4Elements;
// Records per timed batch of the apply benchmarks.
constexpr u32 kBatch = 200;

Matrix4x4 sampleMatrix(int thread) {
    Matrix4x4 m;
    for (u32 i = 0; i < 16; ++i)
        m.m[i] = f32(i) + f32(thread);
    return m;
}

// The library with one object per benchmark thread, built by thread 0 before the timed
// loop (which all threads enter together) and taken down after it.
struct Scene {
    OBBModel* model = nullptr;
    Object* objects[kMaxThreads] = {};

    void build() {
        Library::init(LibraryDefs::ROW_MAJOR, nullptr);
        model = OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
        for (Object*& object : objects)
            object = Object::create(model);
        finishAPICommands();
    }
    void tearDown() {
        for (Object* object : objects)
            object->release();
        model->release();
        Library::exit();
    }
};

Scene g_scene;

// A matrix that changes with every call, so that no record takes the store's
// unchanged-matrix path.
Matrix4x4 movedMatrix(const Matrix4x4& base, u32 step) {
    Matrix4x4 m = base;
    m.m[3] += f32(step & 1023) * 0.001f;
    return m;
}

// Seconds since start, for the benchmarks timed by hand.
double secondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Sustained: every call through the live worker, which applies it (an inverse, two
// products and a compare per record). Paired with lockedQueueSustained.
void setObjectToCellMatrix(benchmark::State& state) {
    if (state.thread_index() == 0)
        g_scene.build();
    const Matrix4x4 base = sampleMatrix(state.thread_index());
    // Taken inside the loop: only then has thread 0 built the scene.
    Object* object = nullptr;
    u32 step = 0;
    for (auto _ : state) {
        if (!object)
            object = g_scene.objects[state.thread_index()];
        object->setObjectToCellMatrix(movedMatrix(base, step++));
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        finishAPICommands();
        g_scene.tearDown();
    }
}

// The host's cost alone: bursts short enough to fit the command stream, so the calls
// never wait for the worker, which catches up between bursts outside the timing. Paired
// with lockedVectorPush, which has no consumer either. Each burst is timed by hand: a
// pause and resume of the benchmark's timer costs about a microsecond here, as much as
// forty calls.
void setObjectToCellMatrixBurst(benchmark::State& state) {
    g_scene.build();
    Object* object = g_scene.objects[0];
    const Matrix4x4 base = sampleMatrix(0);
    u32 step = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (u32 i = 0; i < kBatch; ++i)
            object->setObjectToCellMatrix(movedMatrix(base, step++));
        state.SetIterationTime(secondsSince(start));
        finishAPICommands();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    g_scene.tearDown();
}

// A host's own work between two calls: a chain of dependent integer steps (one to two
// nanoseconds each).
void hostWork(u32 steps) {
    u32 x = steps;
    for (u32 i = 0; i < steps; ++i) {
        x = x * 1664525u + 1013904223u;
        benchmark::DoNotOptimize(x);
    }
}

// A host that works between its setters, as an engine moving objects does: with enough
// work the worker catches up and sleeps between the host's flushes, and each flush then
// wakes it. Against the same loop without the setter (hostWorkAlone).
void setterAmidHostWork(benchmark::State& state) {
    g_scene.build();
    Object* object = g_scene.objects[0];
    const Matrix4x4 base = sampleMatrix(0);
    const u32 steps = u32(state.range(0));
    u32 step = 0;
    for (auto _ : state) {
        hostWork(steps);
        object->setObjectToCellMatrix(movedMatrix(base, step++));
    }
    finishAPICommands();
    state.SetItemsProcessed(state.iterations());
    g_scene.tearDown();
}

void hostWorkAlone(benchmark::State& state) {
    const u32 steps = u32(state.range(0));
    for (auto _ : state)
        hostWork(steps);
    state.SetItemsProcessed(state.iterations());
}

// A record of the user's alternative: the object's index and its reduced matrix.
struct MatrixRecord {
    i32 index;
    Matrix3x4 matrix;
};

MatrixRecord makeRecord(i32 index, const Matrix4x4& m) {
    MatrixRecord record;
    record.index = index;
    matrixFromHost(record.matrix, m);
    return record;
}

// The user's alternative on the host side: the same record appended under a lock to a
// vector that is emptied now and then, with nobody consuming it.
struct LockedVector {
    std::mutex mutex;
    std::vector<MatrixRecord> records;
};

LockedVector g_lockedVector;

void lockedVectorPush(benchmark::State& state) {
    const Matrix4x4 base = sampleMatrix(state.thread_index());
    u32 step = 0;
    for (auto _ : state) {
        const MatrixRecord record = makeRecord(state.thread_index(), movedMatrix(base, step++));
        std::lock_guard<std::mutex> guard(g_lockedVector.mutex);
        if (g_lockedVector.records.size() > (1u << 14))
            g_lockedVector.records.clear();
        g_lockedVector.records.push_back(record);
    }
    state.SetItemsProcessed(state.iterations());
}

// The user's alternative for the sustained path: a mutex-protected queue between the host
// threads and one consumer thread that does the worker's matrix work (the object store's
// setMatrix) on every record. The library's own worker is idle meanwhile.
struct LockedQueue {
    std::mutex mutex;
    std::condition_variable nonEmpty;
    std::deque<MatrixRecord> records;
    bool done = false;
    std::thread consumer;

    void start() {
        done = false;
        consumer = std::thread([this] {
            std::unique_lock lock(mutex);
            for (;;) {
                nonEmpty.wait(lock, [this] { return done || !records.empty(); });
                if (records.empty())
                    return;
                const MatrixRecord record = records.front();
                records.pop_front();
                lock.unlock();
                g_objectData.setMatrix(record.index, record.matrix);
                lock.lock();
            }
        });
    }
    void push(const MatrixRecord& record) {
        {
            std::lock_guard guard(mutex);
            records.push_back(record);
        }
        nonEmpty.notify_one();
    }
    // Returns once every record pushed has been applied.
    void stop() {
        {
            std::lock_guard guard(mutex);
            done = true;
        }
        nonEmpty.notify_one();
        consumer.join();
    }
};

LockedQueue g_lockedQueue;

void lockedQueueSustained(benchmark::State& state) {
    if (state.thread_index() == 0) {
        g_scene.build();
        g_lockedQueue.start();
    }
    const Matrix4x4 base = sampleMatrix(state.thread_index());
    i32 index = -1;
    u32 step = 0;
    for (auto _ : state) {
        if (index < 0)
            index = HandleAccess::handle(g_scene.objects[state.thread_index()])->getIndex();
        g_lockedQueue.push(makeRecord(index, movedMatrix(base, step++)));
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        g_lockedQueue.stop();
        g_scene.tearDown();
    }
}

// Records of setObjectToCellMatrix with changing matrices, staged on a stream the calling
// thread reads as the worker would.
struct RecordStream {
    DataStream* stream = newObject<DataStream>("bench commands", 4 * kBatch * kRecordWords);
    DataStreamWriter* writer = newObject<DataStreamWriter>("bench writer");
    APIWorkerContext* context = newObject<APIWorkerContext>("bench context");
    Matrix3x4 matrices[kBatch];

    RecordStream() {
        writer->attach(stream);
        context->commands.attach(stream);
        for (u32 i = 0; i < kBatch; ++i)
            matrixFromHost(matrices[i], movedMatrix(sampleMatrix(0), i));
    }
    ~RecordStream() {
        context->commands.detach();
        deleteObject(context);
        deleteObject(writer);
        stream->release();
    }
    void stage(const void* handle) {
        for (u32 i = 0; i < kBatch; ++i) {
            writer->write(kCommandSetObjectToCellMatrix);
            writer->writePointer(handle);
            writer->write(matrices[i].m, kMatrix3x4Elements);
        }
        writer->flush();
    }
};

// The worker's side, decoding and applying: batches of records served on this thread by
// the worker loop's own step until none is left. Each batch is staged untimed and timed by
// hand, as a pause and resume of the benchmark's timer would cost as much as twenty records.
void workerApply(benchmark::State& state) {
    g_scene.build();
    {
        RecordStream records;
        DataStreamReader& reader = records.context->commands;
        const void* handle = HandleAccess::handle(g_scene.objects[0]);
        for (auto _ : state) {
            records.stage(handle);
            const auto start = std::chrono::steady_clock::now();
            while (reader.hasData())
                APIWorker::serveCommand(*records.context);
            state.SetIterationTime(secondsSince(start));
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
    }
    g_scene.tearDown();
}

// The worker's decoding alone: the same records read word by word into their matrices.
void workerDecode(benchmark::State& state) {
    g_scene.build();
    {
        RecordStream records;
        DataStreamReader& reader = records.context->commands;
        const void* handle = HandleAccess::handle(g_scene.objects[0]);
        for (auto _ : state) {
            records.stage(handle);
            const auto start = std::chrono::steady_clock::now();
            for (u32 i = 0; i < kBatch; ++i) {
                benchmark::DoNotOptimize(reader.readWord());
                benchmark::DoNotOptimize(reader.readPointer());
                Matrix3x4 m;
                reader.readWords(m.m, kMatrix3x4Elements);
                benchmark::DoNotOptimize(m);
            }
            state.SetIterationTime(secondsSince(start));
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
    }
    g_scene.tearDown();
}

// The applying alone: the object store's setter on the same changing matrices.
void storeSetMatrix(benchmark::State& state) {
    g_scene.build();
    {
        RecordStream records;
        const i32 index = HandleAccess::handle(g_scene.objects[0])->getIndex();
        for (auto _ : state)
            for (u32 i = 0; i < kBatch; ++i)
                g_objectData.setMatrix(index, records.matrices[i]);
        state.SetItemsProcessed(state.iterations() * kBatch);
    }
    g_scene.tearDown();
}

// The user's alternative on the consuming side, doing the same matrix work: records taken
// from a locked vector and applied with the object store's setter.
void lockedVectorConsume(benchmark::State& state) {
    g_scene.build();
    {
        RecordStream records;
        const i32 index = HandleAccess::handle(g_scene.objects[0])->getIndex();
        std::vector<MatrixRecord> queued;
        std::mutex mutex;
        for (auto _ : state) {
            queued.clear();
            for (u32 i = 0; i < kBatch; ++i)
                queued.push_back({index, records.matrices[i]});
            const auto start = std::chrono::steady_clock::now();
            {
                std::lock_guard<std::mutex> guard(mutex);
                for (const MatrixRecord& record : queued)
                    g_objectData.setMatrix(record.index, record.matrix);
            }
            state.SetIterationTime(secondsSince(start));
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
    }
    g_scene.tearDown();
}

// Host and worker together: a burst of setters and the barrier that waits for the worker
// to have applied them.
void setterBurstThroughWorker(benchmark::State& state) {
    g_scene.build();
    const Matrix4x4 base = sampleMatrix(0);
    Object* object = g_scene.objects[0];
    u32 step = 0;
    for (auto _ : state) {
        for (u32 i = 0; i < 10 * kBatch; ++i)
            object->setObjectToCellMatrix(movedMatrix(base, step++));
        finishAPICommands();
    }
    state.SetItemsProcessed(state.iterations() * 10 * kBatch);
    g_scene.tearDown();
}

} // namespace

// Pairs: the sustained setter against a consumed queue doing the same work; the host-only
// burst against a push nobody consumes; decoding and applying against consuming and
// applying, with decoding and applying also apart; the setter amid the host's own work
// against that work alone. Medians of repetitions, as the ratios of the paired runs are
// close.
BENCHMARK(setObjectToCellMatrix)->Threads(1)->Threads(4)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(lockedQueueSustained)->Threads(1)->Threads(4)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(setObjectToCellMatrixBurst)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(lockedVectorPush)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(workerApply)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(lockedVectorConsume)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(workerDecode)->UseManualTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(storeSetMatrix)->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(setterBurstThroughWorker)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(setterAmidHostWork)->Arg(100)->Arg(300)->Arg(1000)->UseRealTime()->Repetitions(3)->ReportAggregatesOnly();
BENCHMARK(hostWorkAlone)->Arg(100)->Arg(300)->Arg(1000)->Repetitions(3)->ReportAggregatesOnly();
