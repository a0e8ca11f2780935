// Cost of an API command from the host's side (Object::setObjectToCellMatrix from one and
// from four threads) and the worker's rate of applying such records, each against what a
// user would write instead: a std::mutex-protected std::vector that takes the same bytes.
#include "kavroAPICommands.hpp"
#include "kavroAPIWorker.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroHostMatrix.hpp"
#include "kavroNewObject.hpp"
#include "kavroWrapper.hpp"
#include "kavro.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <mutex>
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

void setObjectToCellMatrix(benchmark::State& state) {
    if (state.thread_index() == 0)
        g_scene.build();
    const Matrix4x4 m = sampleMatrix(state.thread_index());
    // Taken inside the loop: only then has thread 0 built the scene.
    Object* object = nullptr;
    for (auto _ : state) {
        if (!object)
            object = g_scene.objects[state.thread_index()];
        object->setObjectToCellMatrix(m);
    }
    state.SetItemsProcessed(state.iterations());
    if (state.thread_index() == 0) {
        finishAPICommands();
        g_scene.tearDown();
    }
}

// The host's cost alone: bursts short enough to fit the command stream, so the calls
// never wait for the worker, which catches up between bursts outside the timing.
void setObjectToCellMatrixBurst(benchmark::State& state) {
    g_scene.build();
    Object* object = g_scene.objects[0];
    const Matrix4x4 m = sampleMatrix(0);
    for (auto _ : state) {
        for (u32 i = 0; i < kBatch; ++i)
            object->setObjectToCellMatrix(m);
        state.PauseTiming();
        finishAPICommands();
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
    g_scene.tearDown();
}

// The user's alternative: the same bytes appended under a lock to a vector that someone
// empties now and then.
struct LockedVector {
    std::mutex mutex;
    std::vector<u32> words;
};

LockedVector g_lockedVector;

void lockedVectorPush(benchmark::State& state) {
    const Matrix4x4 m = sampleMatrix(state.thread_index());
    const void* target = &g_lockedVector;
    for (auto _ : state) {
        u32 record[kRecordWords];
        record[0] = kCommandSetObjectToCellMatrix;
        std::memcpy(&record[1], &target, sizeof(target));
        Matrix3x4 reduced;
        matrixFromHost(reduced, m);
        std::memcpy(&record[1 + kPointerWords], reduced.m, sizeof(reduced.m));
        std::lock_guard<std::mutex> guard(g_lockedVector.mutex);
        if (g_lockedVector.words.size() > (1u << 16))
            g_lockedVector.words.clear();
        g_lockedVector.words.insert(g_lockedVector.words.end(), record, record + kRecordWords);
    }
    state.SetItemsProcessed(state.iterations());
}

// The worker's side alone: batches of records decoded and applied by applyAPICommand on
// this thread, as the worker loop does (the object store's setter behind it is not yet
// built, so this is the cost of reading and dispatching).
void workerApply(benchmark::State& state) {
    g_scene.build();
    {
        DataStream* stream = newObject<DataStream>("bench commands", 4 * kBatch * kRecordWords);
        DataStreamWriter* writer = newObject<DataStreamWriter>("bench writer");
        writer->attach(stream);
        APIWorkerContext* context = newObject<APIWorkerContext>("bench context");
        context->commands.attach(stream);
        Matrix3x4 m;
        matrixFromHost(m, sampleMatrix(0));
        const void* handle = HandleAccess::handle(g_scene.objects[0]);
        for (auto _ : state) {
            state.PauseTiming();
            for (u32 i = 0; i < kBatch; ++i) {
                writer->write(kCommandSetObjectToCellMatrix);
                writer->writePointer(handle);
                writer->write(m.m, kMatrix3x4Elements);
            }
            writer->flush();
            state.ResumeTiming();
            for (u32 i = 0; i < kBatch; ++i)
                applyAPICommand(context->commands.readWord(), *context);
        }
        state.SetItemsProcessed(state.iterations() * kBatch);
        context->commands.detach();
        deleteObject(context);
        deleteObject(writer);
        stream->release();
    }
    g_scene.tearDown();
}

// The user's alternative on the consuming side: records taken from a locked vector and
// their matrices copied out.
void lockedVectorConsume(benchmark::State& state) {
    std::vector<u32> words;
    Matrix3x4 m;
    matrixFromHost(m, sampleMatrix(0));
    std::mutex mutex;
    for (auto _ : state) {
        state.PauseTiming();
        words.clear();
        for (u32 i = 0; i < kBatch; ++i) {
            words.push_back(kCommandSetObjectToCellMatrix);
            words.insert(words.end(), kPointerWords, 0u);
            words.insert(words.end(), reinterpret_cast<const u32*>(m.m), reinterpret_cast<const u32*>(m.m) + 12);
        }
        state.ResumeTiming();
        std::lock_guard<std::mutex> guard(mutex);
        for (size_t i = 0; i < words.size(); i += kRecordWords) {
            Matrix3x4 copy;
            std::memcpy(copy.m, &words[i + 1 + kPointerWords], sizeof(copy.m));
            benchmark::DoNotOptimize(copy);
        }
    }
    state.SetItemsProcessed(state.iterations() * kBatch);
}

// Host and worker together: a burst of setters and the barrier that waits for the worker
// to have applied them.
void setterBurstThroughWorker(benchmark::State& state) {
    g_scene.build();
    const Matrix4x4 m = sampleMatrix(0);
    Object* object = g_scene.objects[0];
    for (auto _ : state) {
        for (u32 i = 0; i < 10 * kBatch; ++i)
            object->setObjectToCellMatrix(m);
        finishAPICommands();
    }
    state.SetItemsProcessed(state.iterations() * 10 * kBatch);
    g_scene.tearDown();
}

} // namespace

BENCHMARK(setObjectToCellMatrix)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(setObjectToCellMatrixBurst);
BENCHMARK(lockedVectorPush)->Threads(1)->Threads(4)->UseRealTime();
BENCHMARK(workerApply);
BENCHMARK(lockedVectorConsume);
BENCHMARK(setterBurstThroughWorker)->UseRealTime();
