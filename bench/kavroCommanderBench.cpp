// Host-side cost of Camera::processVisibility's exchange, per visible object and per
// occlusion query (decoding the stream records and calling the host), against the floor:
// a loop that makes the same number of virtual calls into a host object.
#include "kavroScriptedTraversal.hpp"

#include <benchmark/benchmark.h>

using namespace KavroTest;
using Kavro::QZ::Commander;
using Kavro::QZ::LibraryDefs;

namespace {

constexpr u32 kVisibleBatches = 5;
constexpr u32 kVisiblePerFrame = kVisibleBatches * kMaxVisiblePerHeader;
constexpr u32 kQueriesPerFrame = 64;

// Query objects that are the addresses of a private array.
class BenchServices : public LibraryDefs::GraphicsServices {
public:
    void* allocateQueryObject() override { return m_handedOut < 1000 ? &m_tokens[m_handedOut++] : nullptr; }
    void releaseQueryObject(void*) override {}

private:
    char m_tokens[1000] = {};
    int m_handedOut = 0;
};

// A host that reads what each command hands it and answers every result at once.
class MinimalHost : public Commander {
public:
    explicit MinimalHost(LibraryDefs::GraphicsServices* services) : Commander(services) {}
    void command(Command code) override {
        switch (code) {
        case VISIBLE_OBJECTS:
            for (int i = 0, n = getDataCount(); i < n; ++i)
                sink += reinterpret_cast<uintptr_t>(getObjectData(i)->getUserPointer());
            break;
        case ISSUE_QUERIES:
            for (int i = 0, n = getDataCount(); i < n; ++i)
                sink += getOcclusionQueryData(i)->getVertexCount();
            break;
        case QUERY_RESULTS:
            for (int i = 0, n = getDataCount(); i < n; ++i)
                getOcclusionQueryResultData(i)->setResult(1);
            break;
        default:
            break;
        }
    }
    uintptr_t sink = 0;
};

// What a host would pay at the least: one virtual call per record.
class FloorHost {
public:
    virtual ~FloorHost() = default;
    virtual void command(int code, const void* record) { sink += uintptr_t(code) + reinterpret_cast<uintptr_t>(record); }
    uintptr_t sink = 0;
};

// A host and a scripted traversal of one camera, and one timed request at a time.
struct BenchExchange {
    BenchExchange() { traversal.attachWriters(); }

    // Writes a request with the timer paused (what writeRecords writes between frame
    // begin and end), then times its exchange.
    template <class WriteRecords>
    void request(benchmark::State& state, WriteRecords&& writeRecords) {
        state.PauseTiming();
        camera.writeTiming();
        traversal.frameBegin();
        writeRecords();
        traversal.frameEnd();
        state.ResumeTiming();
        processRequest(traversal, camera, &host);
    }

    BenchServices services;
    MinimalHost host{&services};
    ScriptedTraversal traversal;
    ScriptedCamera camera;
};

// The fixed cost of a request (hand-off, attaching the readers, frame begin and end) and of
// the timer pause around the traversal's writes: subtract it from the two below.
void exchangeEmptyRequest(benchmark::State& state) {
    BenchExchange exchange;
    for (auto _ : state)
        exchange.request(state, [] {});
}

void exchangePerVisibleObject(benchmark::State& state) {
    BenchExchange exchange;
    std::vector<std::pair<void*, u32>> batch(kMaxVisiblePerHeader, {&exchange.host, 3u});
    for (auto _ : state)
        exchange.request(state, [&] {
            for (u32 b = 0; b < kVisibleBatches; ++b)
                exchange.traversal.visible(batch);
        });
    benchmark::DoNotOptimize(exchange.host.sink);
    state.SetItemsProcessed(state.iterations() * kVisiblePerFrame);
}

// Once 1000 queries are in flight each new one forces the oldest answer out of the host.
void exchangePerQuery(benchmark::State& state) {
    BenchExchange exchange;
    for (auto _ : state)
        exchange.request(state, [&] {
            // The traversal's side also drains the answers so far.
            while (exchange.camera.hasResult())
                exchange.camera.readResult();
            exchange.traversal.queries(kQueriesPerFrame);
        });
    benchmark::DoNotOptimize(exchange.host.sink);
    state.SetItemsProcessed(state.iterations() * kQueriesPerFrame);
}

template <u32 kCalls>
void virtualCallFloor(benchmark::State& state) {
    FloorHost* host = new FloorHost;
    benchmark::DoNotOptimize(host);
    int records[kCalls];
    for (auto _ : state)
        for (u32 i = 0; i < kCalls; ++i) {
            // An opaque host pointer keeps each call virtual.
            benchmark::DoNotOptimize(host);
            host->command(3, &records[i]);
        }
    benchmark::DoNotOptimize(host->sink);
    state.SetItemsProcessed(state.iterations() * kCalls);
    delete host;
}

BENCHMARK(exchangeEmptyRequest);
BENCHMARK(exchangePerVisibleObject);
BENCHMARK(exchangePerQuery);
BENCHMARK(virtualCallFloor<kVisiblePerFrame>)->Name("virtualCallFloor/visible");
BENCHMARK(virtualCallFloor<kQueriesPerFrame>)->Name("virtualCallFloor/queries");

} // namespace

