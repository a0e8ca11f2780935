// The shortest-path query on a Tome of 1,024 cells (one cluster each, about four portals
// per cluster) against what a user would write instead: a plain Dijkstra with a
// std::priority_queue over the same graph held in arrays, its centres computed up front.
#include "kavroClusterGraphWorld.hpp"
#include "kavroIndexList.hpp"
#include "kavroQuery.hpp"

#include <benchmark/benchmark.h>

#include <memory>
#include <queue>
#include <random>

using namespace Kavro::Runtime;
using namespace Kavro::Test;
using Kavro::u32;
using Kavro::f32;

namespace {

struct PathScene {
    TomeWorld world = makeRandomClusterGraph(10, 3, 0, 5);
    TomeBytes bytes = buildTome(world);
    std::unique_ptr<Query> query = std::make_unique<Query>();
    std::vector<std::pair<Vector3, Vector3>> pairs;
    // The same graph as arrays: edges of cluster c are first[c] .. first[c + 1].
    std::vector<u32> first, target;
    std::vector<Vector3> centre;

    PathScene() {
        query->bindTome(bytes.tome());
        std::mt19937 rng(3);
        const u32 n = u32(world.clusters.size());
        std::uniform_int_distribution<u32> cluster(0, n - 1);
        std::uniform_real_distribution<f32> u(0.05f, 0.95f), yz(0, kGraphSpan);
        for (int i = 0; i < 256; ++i)
            pairs.push_back({pointInCluster(world, cluster(rng), u(rng), yz(rng), yz(rng)),
                             pointInCluster(world, cluster(rng), u(rng), yz(rng), yz(rng))});
        const GraphOracle oracle{world, {}, {}};
        for (u32 c = 0; c < n; ++c) {
            first.push_back(u32(target.size()));
            for (const WorldPortal& p : world.clusters[c].portals)
                if (oracle.passes(p))
                    target.push_back(oracle.targetOf(p));
            const OraclePoint m = *oracle.centre(c);
            centre.push_back({f32(m.v[0]), f32(m.v[1]), f32(m.v[2])});
        }
        first.push_back(u32(target.size()));
    }
};

PathScene& scene() {
    static PathScene s;
    return s;
}

// Dijkstra from `from` (in cluster a) to `to` (in cluster b) with squared hops as the
// library weighs them; writes the points of the chain.
class PlainDijkstra {
public:
    explicit PlainDijkstra(const PathScene& s) : m_s(s), m_key(s.centre.size()), m_previous(s.centre.size()) {}

    f32 run(u32 a, const Vector3& from, u32 b, const Vector3& to, std::vector<Vector3>& points) {
        std::fill(m_key.begin(), m_key.end(), std::numeric_limits<f32>::infinity());
        m_key[a] = 0;
        m_previous[a] = ~0u;
        using Entry = std::pair<f32, u32>;
        std::priority_queue<Entry, std::vector<Entry>, std::greater<Entry>> heap;
        heap.push({0, a});
        while (!heap.empty()) {
            auto [d, c] = heap.top();
            heap.pop();
            if (d > m_key[c])
                continue;
            if (c == b)
                break;
            const Vector3 p = c == a ? from : m_s.centre[c];
            for (u32 e = m_s.first[c]; e < m_s.first[c + 1]; ++e) {
                const u32 t = m_s.target[e];
                const f32 k = d + (p - (t == b ? to : m_s.centre[t])).lengthSquared();
                if (k < m_key[t]) {
                    m_key[t] = k;
                    m_previous[t] = c;
                    heap.push({k, t});
                }
            }
        }
        points.clear();
        for (u32 c = b; c != ~0u; c = m_previous[c])
            points.push_back(c == a ? from : c == b ? to : m_s.centre[c]);
        return m_key[b];
    }

private:
    const PathScene& m_s;
    std::vector<f32> m_key;
    std::vector<u32> m_previous;
};

} // namespace

static void BM_ShortestPathQuery(benchmark::State& state) {
    PathScene& s = scene();
    Vector3 storage[1024];
    PathList path(storage, 1024);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = s.pairs[i];
        benchmark::DoNotOptimize(s.query->queryShortestPath(0, &path, nullptr, &from, &to));
        benchmark::DoNotOptimize(path.getLength());
        i = (i + 1) & 255;
    }
}
BENCHMARK(BM_ShortestPathQuery);

static void BM_ShortestPathPlainDijkstra(benchmark::State& state) {
    PathScene& s = scene();
    PlainDijkstra dijkstra(s);
    std::vector<Vector3> points;
    points.reserve(1024);
    size_t i = 0;
    for (auto _ : state) {
        const auto& [from, to] = s.pairs[i];
        // Both sides locate the points the same way.
        const u32 a = s.query->findCluster(from.data()), b = s.query->findCluster(to.data());
        benchmark::DoNotOptimize(dijkstra.run(a, from, b, to, points));
        i = (i + 1) & 255;
    }
}
BENCHMARK(BM_ShortestPathPlainDijkstra);
