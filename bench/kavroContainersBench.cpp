// Set against std::unordered_set, and pool elements against allocate and malloc.
#include "kavroFixedPoolAllocator.hpp"
#include "kavroMemory.hpp"
#include "kavroSet.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <unordered_set>
#include <vector>

using namespace Kavro;

namespace {

// The fixed seed makes the sequence repeat from run to run, so a Set and a std::unordered_set
// benchmark given the same seed and n work on identical keys. Nothing filters duplicates, so a set
// filled from n keys may hold slightly fewer than n.
std::vector<u32> randomKeys(size_t n, u32 seed) {
    std::mt19937 rng(seed);
    std::vector<u32> keys(n);
    for (u32& k : keys)
        k = rng();
    return keys;
}

template <class S>
void insertAll(S& set, const std::vector<u32>& keys) {
    for (u32 k : keys)
        set.insert(k);
}

// The two overloads hide the remove/erase difference, so that one template can drive both
// containers. A key that occurs twice in the list is already absent at its second removal.
void removeAll(Set<u32>& set, const std::vector<u32>& keys) {
    for (u32 k : keys)
        set.remove(k);
}

void removeAll(std::unordered_set<u32>& set, const std::vector<u32>& keys) {
    for (u32 k : keys)
        set.erase(k);
}

bool has(const Set<u32>& set, u32 k) { return set.contains(k); }
bool has(const std::unordered_set<u32>& set, u32 k) { return set.count(k) != 0; }

// A new set filled with n keys (growth included).
template <class S>
void setInsert(benchmark::State& state) {
    std::vector<u32> keys = randomKeys(size_t(state.range(0)), 1);
    for (auto _ : state) {
        // Built inside the loop, so each iteration starts without storage from the last one, and
        // construction and destruction are timed along with the inserts.
        S set;
        insertAll(set, keys);
        benchmark::DoNotOptimize(&set);
    }
    state.SetItemsProcessed(i64(state.iterations()) * state.range(0));
}

// n lookups in a set of n keys, half of them present.
template <class S>
void setContains(benchmark::State& state) {
    size_t n = size_t(state.range(0));
    std::vector<u32> keys = randomKeys(n, 2);
    std::vector<u32> probes = randomKeys(n, 3);
    // Overwrites the even positions with stored keys: for n = 8, probes 0, 2, 4 and 6 hit, while
    // 1, 3, 5 and 7 keep values from the other seed, which are almost surely absent. Hits and
    // misses therefore alternate.
    for (size_t i = 0; i < n; i += 2)
        probes[i] = keys[i];
    S set;
    insertAll(set, keys);
    for (auto _ : state) {
        // Summing the answers and handing the total to DoNotOptimize keeps the lookups from being
        // discarded as unused.
        u32 found = 0;
        for (u32 k : probes)
            found += has(set, k);
        benchmark::DoNotOptimize(found);
    }
    state.SetItemsProcessed(i64(state.iterations()) * state.range(0));
}

// n keys inserted and then all removed (the set shrinks on the way down).
template <class S>
void setInsertRemove(benchmark::State& state) {
    std::vector<u32> keys = randomKeys(size_t(state.range(0)), 4);
    // Lives across iterations, unlike in setInsert: each pass begins with an emptied set, not a
    // newly constructed one.
    S set;
    for (auto _ : state) {
        insertAll(set, keys);
        removeAll(set, keys);
        benchmark::DoNotOptimize(&set);
    }
    // One item is an insert together with its removal: n = 64 counts 64 items per iteration for
    // 128 calls.
    state.SetItemsProcessed(i64(state.iterations()) * state.range(0));
}

void BM_SetInsert(benchmark::State& s) { setInsert<Set<u32>>(s); }
void BM_StdUnorderedSetInsert(benchmark::State& s) { setInsert<std::unordered_set<u32>>(s); }
void BM_SetContains(benchmark::State& s) { setContains<Set<u32>>(s); }
void BM_StdUnorderedSetContains(benchmark::State& s) { setContains<std::unordered_set<u32>>(s); }
void BM_SetInsertRemove(benchmark::State& s) { setInsertRemove<Set<u32>>(s); }
void BM_StdUnorderedSetInsertRemove(benchmark::State& s) { setInsertRemove<std::unordered_set<u32>>(s); }

BENCHMARK(BM_SetInsert)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdUnorderedSetInsert)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_SetContains)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdUnorderedSetContains)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_SetInsertRemove)->Arg(8)->Arg(64)->Arg(4096);
BENCHMARK(BM_StdUnorderedSetInsertRemove)->Arg(8)->Arg(64)->Arg(4096);

// Batches of node-sized records taken and given back, as the database does.
constexpr size_t kBatch = 1000;

void BM_PoolAllocateRelease(benchmark::State& state) {
    FixedPoolAllocator pool(kNodeRecordSize);
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        // All 1000 blocks are held before the first goes back, so the allocator cannot serve the
        // batch by recycling a single block. They are then released in the order they were taken,
        // not last first.
        for (void*& p : live)
            p = pool.allocate();
        benchmark::DoNotOptimize(live.data());
        for (void* p : live)
            pool.release(p);
    }
    state.SetItemsProcessed(i64(state.iterations() * kBatch));
}

void BM_AllocateDeallocate(benchmark::State& state) {
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        for (void*& p : live)
            p = allocate(kNodeRecordSize, "bench");
        benchmark::DoNotOptimize(live.data());
        for (void* p : live)
            deallocate(p);
    }
    state.SetItemsProcessed(i64(state.iterations() * kBatch));
}

void BM_MallocFree(benchmark::State& state) {
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        for (void*& p : live)
            p = std::malloc(kNodeRecordSize);
        // Lets the pointers escape; otherwise the compiler may remove a malloc and free pair whose
        // memory is never used.
        benchmark::DoNotOptimize(live.data());
        for (void* p : live)
            std::free(p);
    }
    state.SetItemsProcessed(i64(state.iterations() * kBatch));
}

// The object pool as host threads use it, each call under the pool's lock.
void BM_ObjectPoolLocked(benchmark::State& state) {
    createObjectPoolLock();
    std::vector<void*> live(kBatch);
    for (auto _ : state) {
        for (void*& p : live)
            p = allocateObjectBlock();
        benchmark::DoNotOptimize(live.data());
        for (void* p : live)
            releaseObjectBlock(p);
    }
    // Runs after the timed loop, when every block taken has been given back, so emptying the pools
    // adds nothing to the figure.
    FixedPoolAllocator::emptyGlobalPools();
    state.SetItemsProcessed(i64(state.iterations() * kBatch));
}

BENCHMARK(BM_PoolAllocateRelease);
BENCHMARK(BM_AllocateDeallocate);
BENCHMARK(BM_MallocFree);
// No thread count is requested, so this runs on one thread and shows the cost of the lock without
// contention.
BENCHMARK(BM_ObjectPoolLocked);

} // namespace
