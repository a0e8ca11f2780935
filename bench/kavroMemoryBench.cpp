// allocate/deallocate of mixed sizes against glibc malloc/free, as the library runs them:
// initialised, so every call takes the memory lock.
#include "kavroMemory.hpp"

#include <benchmark/benchmark.h>

#include <cstdlib>
#include <random>
#include <vector>

using namespace Kavro;

namespace {

constexpr size_t kSizeCount = 4096;
constexpr size_t kLiveBlocks = 1024;

// Mostly small records, some kilobyte buffers, a few large arrays.
const std::vector<size_t>& mixedSizes() {
    static const std::vector<size_t> sizes = [] {
        std::mt19937 random(1);
        std::vector<size_t> s(kSizeCount);
        for (size_t& size : s) {
            u32 kind = random() % 100;
            size = kind < 80 ? 8 + random() % 248 : kind < 97 ? 256 + random() % 3840 : 4096 + random() % 61440;
        }
        return s;
    }();
    return sizes;
}

const std::vector<size_t>& slotOrder() {
    static const std::vector<size_t> order = [] {
        std::mt19937 random(2);
        std::vector<size_t> o(kSizeCount);
        for (size_t& slot : o)
            slot = random() % kLiveBlocks;
        return o;
    }();
    return order;
}

struct KavroMemory {
    KavroMemory() {
        exitMemory();
        initMemory();
    }
    ~KavroMemory() { exitMemory(); }
    static void* allocate(size_t size) { return Kavro::allocate(size, "bench"); }
    static void deallocate(void* p) { Kavro::deallocate(p); }
};

struct Malloc {
    static void* allocate(size_t size) { return std::malloc(size); }
    static void deallocate(void* p) { std::free(p); }
};

// One allocation released at once: the cost of a short-lived block.
template <class Memory>
void allocateThenRelease(benchmark::State& state) {
    Memory memory;
    const std::vector<size_t>& sizes = mixedSizes();
    size_t i = 0;
    for (auto _ : state) {
        void* p = memory.allocate(sizes[i++ % kSizeCount]);
        benchmark::DoNotOptimize(p);
        memory.deallocate(p);
    }
    state.SetItemsProcessed(state.iterations());
}

// A working set of live blocks in which a random one is replaced by a block of another size.
template <class Memory>
void replaceInWorkingSet(benchmark::State& state) {
    Memory memory;
    const std::vector<size_t>& sizes = mixedSizes();
    const std::vector<size_t>& order = slotOrder();
    std::vector<void*> live(kLiveBlocks);
    for (size_t i = 0; i < kLiveBlocks; ++i)
        live[i] = memory.allocate(sizes[i]);
    size_t i = 0;
    for (auto _ : state) {
        size_t slot = order[i % kSizeCount];
        memory.deallocate(live[slot]);
        live[slot] = memory.allocate(sizes[++i % kSizeCount]);
        benchmark::DoNotOptimize(live[slot]);
    }
    for (void* p : live)
        memory.deallocate(p);
    state.SetItemsProcessed(state.iterations());
}

BENCHMARK(allocateThenRelease<KavroMemory>)->Name("Memory/pair/kavro");
BENCHMARK(allocateThenRelease<Malloc>)->Name("Memory/pair/malloc");
BENCHMARK(replaceInWorkingSet<KavroMemory>)->Name("Memory/workingSet/kavro");
BENCHMARK(replaceInWorkingSet<Malloc>)->Name("Memory/workingSet/malloc");

} // namespace
