// One visibility request per frame: the worker's packing and hand-out of it, and the
// traversal's intake, framing and release of it (its walk aside), for a camera in a cell of
// 10,000 and 100,000 objects, against a memcpy of the request's bytes, the floor.
#include "kavro.hpp"
#include "kavroHandleAccess.hpp"
#include "kavroImpCamera.hpp"
#include "kavroNewObject.hpp"
#include "kavroRequestLayout.hpp"
#include "kavroTraversal.hpp"
#include "kavroTraversalFixture.hpp"
#include "kavroWrapper.hpp"

#include <benchmark/benchmark.h>

#include <cstring>
#include <memory>
#include <optional>
#include <vector>

using namespace Kavro;

namespace {

constexpr u32 kRequestBytes = RequestLayout::kRequestWords * sizeof(u32);

// A camera in a cell of n objects whose requests go to the benchmark's own shared block.
class RequestScene {
public:
    explicit RequestScene(i32 n) {
        QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
        m_shared.emplace();
        ImpCamera::s_workerData = &m_shared->data;
        m_model = QZ::OBBModel::create(Vector3(0, 0, 0), Vector3(1, 1, 1));
        m_cell = QZ::Cell::create();
        const i32 side = 1 + i32(std::sqrt(f32(n)));
        for (i32 i = 0; i < n; ++i) {
            QZ::Object* o = QZ::Object::create(m_model);
            Matrix4x4 m;
            m[0] = m[5] = m[10] = m[15] = 1.0f;
            m[3] = f32(i % side) * 3.0f;
            m[11] = f32(i / side) * 3.0f;
            o->setObjectToCellMatrix(m);
            o->setCell(m_cell);
            m_objects.push_back(o);
        }
        m_camera = QZ::Camera::create();
        m_camera->setCell(m_cell);
        m_camera->setFrustum(Frustum{-1, 1, 1, -1, 1, 1000, 0});
        finishAPICommands();
        m_imp = HandleAccess::impCamera(m_camera);
        m_done = System::createSemaphore();
        m_requests.attach(&m_shared->data.m_requestStream);
    }
    ~RequestScene() {
        m_requests.detach();
        System::closeSemaphore(m_done);
        ImpCamera::s_workerData = nullptr;
        m_camera->setCell(nullptr);
        m_camera->release();
        for (QZ::Object* o : m_objects)
            o->release();
        m_cell->release();
        m_model->release();
        finishAPICommands();
        m_shared.reset();
        QZ::Library::exit();
    }

    // The worker's part with the scene idle: the request's words into the request stream.
    void pack() { VisibilityQuery::packRequest(*m_imp, m_shared->data, m_done, 0, 0); }
    // The request's words taken off the stream again (as the traversal's reader would).
    void takeWords(u32* out) {
        m_requests.readWords(out, 1);
        for (u32 at = 1; at < RequestLayout::kRequestWords;) {
            const u32 piece = std::min(RequestLayout::kRequestWords - at, kStagingWords);
            m_requests.readWords(out + at, piece);
            at += piece;
        }
    }
    DataStreamReader& requests() { return m_requests; }
    WorkerData& shared() { return m_shared->data; }
    System::Semaphore done() const { return m_done; }

private:
    std::optional<Test::SharedStreams> m_shared;
    QZ::OBBModel* m_model = nullptr;
    QZ::Cell* m_cell = nullptr;
    QZ::Camera* m_camera = nullptr;
    ImpCamera* m_imp = nullptr;
    std::vector<QZ::Object*> m_objects;
    System::Semaphore m_done = nullptr;
    DataStreamReader m_requests;
};

void dropWords(DataStreamReader& reader, u32 words) {
    while (words > 0) {
        const u32 piece = std::min(words, kStagingWords);
        reader.ensure(piece);
        reader.consume(piece);
        words -= piece;
    }
}

// The worker's packing of one request and its trip through the request stream.
void BM_RequestPackAndHandOut(benchmark::State& state) {
    RequestScene scene(i32(state.range(0)));
    std::vector<u32> words(RequestLayout::kRequestWords);
    for (auto _ : state) {
        scene.pack();
        scene.takeWords(words.data());
        benchmark::DoNotOptimize(words.data());
    }
    state.SetBytesProcessed(i64(state.iterations()) * kRequestBytes);
}

// The traversal's intake of one packed request (the holds on the six arrays and their page
// tables), its framing, the release of the stream ends and the request-done semaphore; the
// command words are dropped as a commander would take them.
void BM_RequestTraversalIntake(benchmark::State& state) {
    RequestScene scene(i32(state.range(0)));
    std::vector<u32> image(RequestLayout::kRequestWords);
    scene.pack();
    scene.takeWords(image.data());
    DataStream requestStream(2048);
    DataStreamWriter in;
    DataStreamReader out;
    in.attach(&requestStream);
    out.attach(&requestStream);
    DataStreamReader commands;
    commands.attach(scene.shared().m_commandQueue);
    Traversal* traversal = newObject<Traversal>(kTraversalTag);
    // Frame begin, viewer, statistics, frame end and end marker.
    constexpr u32 kFrameWords = 4 + 4 + 76 + 4 + 2 * 46 + 4 + 4;
    for (auto _ : state) {
        for (u32 at = 0; at < RequestLayout::kRequestWords;) {
            const u32 piece = std::min(RequestLayout::kRequestWords - at, kStagingWords);
            in.write(image.data() + at, piece);
            at += piece;
        }
        in.flush();
        out.readWord();
        traversal->processQuery(out);
        System::waitSemaphore(scene.done());
        dropWords(commands, kFrameWords);
    }
    deleteObject(traversal);
    commands.detach();
    in.detach();
    out.detach();
    state.SetBytesProcessed(i64(state.iterations()) * kRequestBytes);
}

// The floor: the request's bytes copied once.
void BM_RequestMemcpyFloor(benchmark::State& state) {
    std::vector<u32> from(RequestLayout::kRequestWords, 1), to(RequestLayout::kRequestWords);
    for (auto _ : state) {
        std::memcpy(to.data(), from.data(), kRequestBytes);
        benchmark::DoNotOptimize(to.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(i64(state.iterations()) * kRequestBytes);
}

} // namespace

BENCHMARK(BM_RequestPackAndHandOut)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestTraversalIntake)->Arg(10000)->Arg(100000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_RequestMemcpyFloor)->Unit(benchmark::kMicrosecond);
