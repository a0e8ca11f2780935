// Paged arrays against a flat array: full reads in order and shuffled through a reader's
// page-table copy, and taking the copy itself against what a user would write for a
// stable view: a lock held over the view, or a snapshot of the elements.
#include "kavroDataStream.hpp"
#include "kavroFastData.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <mutex>
#include <random>
#include <vector>

using namespace Kavro;

namespace {

constexpr i32 kCount = 300000;

struct Shared {
    FastData<u32> array;
    DataStream stream;
    DataStreamWriter writer;
    DataStreamReader reader;
    Shared() {
        array.resize(kCount);
        for (i32 i = 0; i < kCount; ++i)
            *array.get(i) = u32(i);
        writer.attach(&stream);
        reader.attach(&stream);
    }
};

void BM_FastDataSetSum(benchmark::State& state) {
    Shared shared;
    auto set = std::make_unique<FastDataSet<u32>>();
    shared.array.writeDescriptor(shared.writer);
    shared.writer.flush();
    set->read(shared.reader);
    for (auto _ : state) {
        u32 sum = 0;
        for (i32 i = 0; i < set->count(); ++i)
            sum += *set->get(i);
        benchmark::DoNotOptimize(sum);
    }
    set->release();
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FastDataSetSum);

// The compiler vectorises this loop and not the paged one: the in-order pair's ratio is
// mostly SIMD. The gather pair below compares one element access with another.
void BM_FlatArraySum(benchmark::State& state) {
    std::vector<u32> flat(kCount);
    for (i32 i = 0; i < kCount; ++i)
        flat[i] = u32(i);
    for (auto _ : state) {
        u32 sum = 0;
        for (i32 i = 0; i < kCount; ++i)
            sum += flat[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FlatArraySum);

// Element indices in a shuffled order, as a traversal reaches nodes and objects.
std::vector<i32> shuffledIndices() {
    std::vector<i32> order(kCount);
    for (i32 i = 0; i < kCount; ++i)
        order[i] = i;
    std::shuffle(order.begin(), order.end(), std::mt19937(7));
    return order;
}

void BM_FastDataSetGather(benchmark::State& state) {
    Shared shared;
    std::vector<i32> order = shuffledIndices();
    auto set = std::make_unique<FastDataSet<u32>>();
    shared.array.writeDescriptor(shared.writer);
    shared.writer.flush();
    set->read(shared.reader);
    for (auto _ : state) {
        u32 sum = 0;
        for (i32 i : order)
            sum += *set->get(i);
        benchmark::DoNotOptimize(sum);
    }
    set->release();
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FastDataSetGather);

void BM_FlatArrayGather(benchmark::State& state) {
    std::vector<i32> order = shuffledIndices();
    std::vector<u32> flat(kCount);
    for (i32 i = 0; i < kCount; ++i)
        flat[i] = u32(i);
    for (auto _ : state) {
        u32 sum = 0;
        for (i32 i : order)
            sum += flat[i];
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations() * kCount);
}
BENCHMARK(BM_FlatArrayGather);

// Descriptor out and page table in, hold and release: the per-request cost of sharing.
void BM_FastDataSetTakeCopy(benchmark::State& state) {
    Shared shared;
    auto set = std::make_unique<FastDataSet<u32>>();
    for (auto _ : state) {
        shared.array.writeDescriptor(shared.writer);
        shared.writer.flush();
        set->read(shared.reader);
        set->release();
        benchmark::DoNotOptimize(set->get(kCount - 1));
    }
}
BENCHMARK(BM_FastDataSetTakeCopy);

// A lock taken and given back around the reader's view: the per-request cost of sharing
// with a lock (the writer then waits while the reader walks).
void BM_LockedViewTakeAndRelease(benchmark::State& state) {
    std::vector<u32> flat(kCount, 1);
    std::mutex mutex;
    for (auto _ : state) {
        std::lock_guard<std::mutex> guard(mutex);
        benchmark::DoNotOptimize(flat.data()[kCount - 1]);
    }
}
BENCHMARK(BM_LockedViewTakeAndRelease);

// A stable view without a lock by copying the elements (a double buffer copies as much
// when every element may have changed): grows with the element count, where the page-table
// copy grows with the page count.
void BM_FlatArraySnapshot(benchmark::State& state) {
    std::vector<u32> flat(kCount, 1);
    std::vector<u32> copy(kCount);
    for (auto _ : state) {
        copy.assign(flat.begin(), flat.end());
        benchmark::DoNotOptimize(copy.data());
    }
}
BENCHMARK(BM_FlatArraySnapshot);

} // namespace
