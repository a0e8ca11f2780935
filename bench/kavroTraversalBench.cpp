// The walk of one request on the benchmark's thread while a host thread drains its
// commands and answers its queries: frustum-only at 10,000 and 100,000 objects against a
// flat loop testing every object's box against the six planes, and with occlusion queries
// against the library querying every frustum-visible object every frame.
#include "kavroGeometry.hpp"
#include "kavroTraversalRunner.hpp"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cmath>
#include <thread>

using namespace Kavro;
using namespace Kavro::Test;

namespace {

// A command type no request uses: tells the host thread to stop.
constexpr u32 kStopHost = 0x7FFFFFFE;

// Objects on a square grid at z from 1 on, in a tree of nodes halved until at most 16
// objects each; the host thread answers queries of boxes beyond the middle row with 0.
class BenchScene {
public:
    explicit BenchScene(i32 n) {
        m_side = 1 + i32(std::sqrt(f32(n)));
        for (i32 i = 0; i < n; ++i)
            m_scene.addObject({f32(i % m_side) * 3.0f, 0, 1.0f + f32(i / m_side) * 3.0f});
        std::vector<i32> all(static_cast<size_t>(n));
        for (i32 i = 0; i < n; ++i)
            all[size_t(i)] = i;
        const f32 extent = f32(m_side) * 3.0f + 2.0f;
        build(m_scene.addNode(AABB{{-2, -2, -2}, 0, {extent, 2, extent}, 0}), all, 0);
        m_done = System::createSemaphore();
        m_host = std::thread([this] { hostLoop(); });
    }
    ~BenchScene() {
        DataStreamWriter stop;
        stop.attach(m_shared.data.m_commandQueue);
        const u32 header[4] = {kStopHost, 0, 0, 0};
        stop.write(header, 4);
        stop.flush();
        stop.detach();
        m_host.join();
        System::closeSemaphore(m_done);
    }

    // One request: the planes bound the nearest quarter of the grid in x and z.
    void frame(u32 flags) {
        RequestImage r = makeRequest(m_shared, m_camera, m_arrays, &m_reply, m_done);
        r.flags = flags;
        r.root = 0;
        r.cameraFrame = m_frame++;
        r.budget = 500;
        r.position = Vector3(f32(m_side) * 0.75f, 0.5f, -2.0f);
        const f32 half = f32(m_side) * 1.5f;
        boxPlanes(r.planes, {0, -5, 0.5f}, {half, 5, half});
        r.planeMask = r.planeMaskAgain = 0x3F;
        std::memcpy(m_planes, r.planes, sizeof(m_planes));
        DataStreamWriter writer;
        writer.attach(&m_requests);
        RequestCodec::encode(writer, r);
        writer.detach();
        DataStreamReader reader;
        reader.attach(&m_requests);
        reader.readWord();
        m_traversal->processQuery(reader);
        reader.detach();
        System::waitSemaphore(m_done);
        // The host has the whole stream once it has read the end marker.
        while (m_requestsSeen.load(std::memory_order_acquire) != m_frame - kFirstFrame) {
        }
    }

    // What a user would write instead: every object's box against the six planes.
    i32 flatLoop() const {
        i32 inside = 0;
        for (i32 i = 0; i < m_arrays.objectRecords.count(); ++i) {
            const Matrix3x4& box = m_arrays.objectRecords.get(i)->worldBox;
            u32 mask = 0;
            AABB b;
            const Vector3 c = box.getColumn(3);
            b.set(c - Vector3(0.5f, 0.5f, 0.5f), c + Vector3(0.5f, 0.5f, 0.5f));
            inside += testAABBPlanes(b, m_planes, mask, 0x3F);
        }
        return inside;
    }

    i32 objectCount() const { return m_arrays.objectRecords.count(); }
    u32 queriesLastFrame() const { return m_queries.load(std::memory_order_acquire); }

private:
    static constexpr u32 kFirstFrame = 129;

    void build(i32 node, std::vector<i32>& objects, i32 depth) {
        const AABB box = (*m_arrays.nodes.get(node))->box;
        if (objects.size() <= 16 || depth > 40) {
            for (i32 o : objects)
                m_scene.place(o, node);
            return;
        }
        const u32 axis = box.extent(0) >= box.extent(2) ? 0 : 2;
        const f32 split = box.centre()[axis];
        const auto [lo, hi] = m_scene.split(node, axis, split);
        std::vector<i32> a, b;
        for (i32 o : objects) {
            const f32 c = m_arrays.objectRecords.get(o)->worldBox(axis, 3);
            (c < split ? a : b).push_back(o);
        }
        build(lo, a, depth + 1);
        build(hi, b, depth + 1);
    }

    void hostLoop() {
        CommandDecoder decoder(m_shared.data, true);
        DataStreamWriter results;
        results.attach(m_camera.results);
        std::vector<DecodedCommand> commands;
        u32 queries = 0;
        const f32 hiddenBeyond = f32(m_side) * 1.5f * 0.5f;
        for (;;) {
            commands.clear();
            const u32 type = decoder.readCommand(commands);
            if (type == kStopHost)
                break;
            if (type == kEndMarker) {
                m_queries.store(queries, std::memory_order_release);
                queries = 0;
                m_requestsSeen.fetch_add(1, std::memory_order_acq_rel);
                continue;
            }
            if (type != 5)
                continue;
            const std::vector<u32>& p = commands.back().payload;
            size_t at = 0;
            for (u32 q = 0; q < commands.back().count; ++q) {
                const u32 vertices = p[at];
                at += 3;
                u32 visible = 0;
                for (u32 v = 0; v < vertices; ++v, at += 3) {
                    f32 z;
                    std::memcpy(&z, &p[at + 2], sizeof(z));
                    visible |= z < hiddenBeyond;
                }
                results.write(visible);
                results.flush();
                ++queries;
            }
        }
        results.detach();
    }

    SharedStreams m_shared;
    CameraStreams m_camera;
    RequestArrays m_arrays;
    WalkScene m_scene{m_arrays};
    DataStream m_reply{kReplyStreamWords};
    DataStream m_requests{2048};
    System::Semaphore m_done = nullptr;
    Traversal* m_traversal = newObject<Traversal>(kTraversalTag);
    std::thread m_host;
    std::atomic<u32> m_requestsSeen{0};
    std::atomic<u32> m_queries{0};
    Vector4 m_planes[6];
    i32 m_side = 0;
    u32 m_frame = kFirstFrame;
};

void perObject(benchmark::State& state, i32 objects) {
    state.counters["ns/object"] = benchmark::Counter(double(state.iterations()) * objects,
                                                     benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_TraversalFrustumOnly(benchmark::State& state) {
    BenchScene scene(i32(state.range(0)));
    for (auto _ : state)
        scene.frame(0x800);
    perObject(state, scene.objectCount());
}
BENCHMARK(BM_TraversalFrustumOnly)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

void BM_FlatLoopSixPlanes(benchmark::State& state) {
    BenchScene scene(i32(state.range(0)));
    scene.frame(0x800);
    for (auto _ : state)
        benchmark::DoNotOptimize(scene.flatLoop());
    perObject(state, scene.objectCount());
}
BENCHMARK(BM_FlatLoopSixPlanes)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);

// Occlusion culling as the camera's property 0x3 asks, against property 0x23 (nothing is
// deferred: every object not close to the eye is queried in every frame).
void occlusion(benchmark::State& state, u32 flags) {
    BenchScene scene(i32(state.range(0)));
    for (i32 warm = 0; warm < 3; ++warm)
        scene.frame(flags);
    double queries = 0;
    for (auto _ : state) {
        scene.frame(flags);
        queries += scene.queriesLastFrame();
    }
    state.counters["queries/frame"] = queries / double(state.iterations());
}
void BM_TraversalOcclusion(benchmark::State& state) { occlusion(state, 0xC00); }
void BM_TraversalQueryEveryVisible(benchmark::State& state) { occlusion(state, 0x80C00); }
BENCHMARK(BM_TraversalOcclusion)->Arg(10000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_TraversalQueryEveryVisible)->Arg(10000)->Unit(benchmark::kMicrosecond);

} // namespace
