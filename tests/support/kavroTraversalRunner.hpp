// Drives one Traversal over a hand-built scene: the walk runs on a thread of its own while
// the test thread plays the host, decoding the commands and answering every query through
// a function of the query's boxes. Scenes are built node by node and object by object in
// the six arrays a request names.
#pragma once

#include "kavroCommandDecoder.hpp"
#include "kavroNewObject.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroTraversal.hpp"
#include "kavroTraversalFixture.hpp"

#include <functional>
#include <memory>
#include <thread>
#include <vector>

namespace Kavro::Test {

// One box of a query as the host receives it: its eight corners.
struct QueryBoxCorners {
    Vector3 corner[8];
    Vector3 centre() const {
        Vector3 c;
        for (const Vector3& p : corner)
            c = c + p;
        return c * 0.125f;
    }
};

// One query: its record words and its boxes.
struct HostQuery {
    u32 vertices = 0;
    u32 triangles = 0;
    std::vector<QueryBoxCorners> boxes;
};

// What a request gave the host.
struct RequestOutput {
    std::vector<DecodedCommand> commands;
    // User pointers of the visible records in order, with their second words.
    std::vector<uintptr_t> reported;
    std::vector<u32> reportWords;
    std::vector<HostQuery> queries;
    // Counts of headers 5 in order, and whether each query header came in a batch of its own.
    std::vector<u32> queryHeaderCounts;
    std::vector<u32> visibleHeaderCounts;
    u32 lines3D = 0;

    u32 timesReported(uintptr_t pointer) const {
        u32 n = 0;
        for (uintptr_t p : reported)
            n += p == pointer;
        return n;
    }
};

// A scene of nodes and objects in the request's arrays; object i has user pointer i + 1.
class WalkScene {
public:
    explicit WalkScene(RequestArrays& arrays) : m_arrays(arrays) {}

    i32 addNode(const AABB& box) {
        auto node = std::make_unique<DatabaseNode>();
        *node = DatabaseNode{};
        node->box = box;
        const i32 index = i32(m_nodes.size());
        m_nodes.push_back(std::move(node));
        m_indices.emplace_back();
        sync(index);
        return index;
    }
    // Splits node at pos on axis into two new children, which it returns.
    std::pair<i32, i32> split(i32 node, u32 axis, f32 pos) {
        AABB lo = m_nodes[size_t(node)]->box;
        AABB hi = lo;
        lo.max[axis] = pos;
        hi.min[axis] = pos;
        const i32 a = addNode(lo);
        const i32 b = addNode(hi);
        DatabaseNodeRecord& r = *m_arrays.nodeRecords.get(node);
        r.child[0] = a;
        r.child[1] = b;
        r.splitPosition = pos;
        r.parentAndAxis = (r.parentAndAxis & DatabaseNodeRecord::kParentMask) | (axis << 30);
        return {a, b};
    }
    i32 addObject(const Vector3& centre, const Vector3& half = {0.5f, 0.5f, 0.5f}) {
        const i32 index = m_objects++;
        m_arrays.objectRecords.resize(m_objects);
        m_arrays.objectBounds.resize(m_objects);
        m_arrays.objectEntries.resize(m_objects);
        ObjectRecord& r = *m_arrays.objectRecords.get(index);
        r = ObjectRecord{};
        r.userPointer = reinterpret_cast<void*>(uintptr_t(index + 1));
        r.flags = kInitialObjectFlags;
        Matrix3x4 box = Matrix3x4::identity();
        box(0, 0) = half.x;
        box(1, 1) = half.y;
        box(2, 2) = half.z;
        box.setColumn(3, centre);
        r.worldBox = box;
        ObjectBounds& b = *m_arrays.objectBounds.get(index);
        b = ObjectBounds{};
        b.min = centre - half;
        b.max = centre + half;
        b.bitmask = 0xFFFFFFFF;
        *m_arrays.objectEntries.get(index) = CameraObjectEntry{};
        return index;
    }
    void place(i32 object, i32 node) {
        m_indices[size_t(node)].push_back(u32(object));
        sync(node);
    }
    // The node's record loses its index array, as when the database could not allocate it;
    // the node's instance list still holds its objects.
    void dropIndexArray(i32 node) {
        m_listOnly.resize(m_nodes.size());
        m_listOnly[size_t(node)] = true;
        sync(node);
    }
    ObjectRecord& record(i32 object) { return *m_arrays.objectRecords.get(object); }
    CameraObjectEntry& entry(i32 object) { return *m_arrays.objectEntries.get(object); }
    CameraNodeEntry& nodeEntry(i32 node) { return *m_arrays.nodeEntries.get(node); }
    static uintptr_t pointerOf(i32 object) { return uintptr_t(object + 1); }

private:
    // The arrays grown to every node, and the node's record and instance list made again.
    void sync(i32 node) {
        const i32 n = i32(m_nodes.size());
        if (m_arrays.nodes.count() < n) {
            m_arrays.nodes.resize(n);
            m_arrays.nodeRecords.resize(n);
            m_arrays.nodeEntries.resize(n);
            *m_arrays.nodeRecords.get(n - 1) = DatabaseNodeRecord{};
            *m_arrays.nodeEntries.get(n - 1) = CameraNodeEntry{};
        }
        m_instances.resize(m_nodes.size());
        m_listOnly.resize(m_nodes.size());
        DatabaseNode* d = m_nodes[size_t(node)].get();
        *m_arrays.nodes.get(node) = d;
        const std::vector<u32>& indices = m_indices[size_t(node)];
        // The instance list in the array's order, as the database keeps both.
        std::vector<DatabaseInstance>& list = m_instances[size_t(node)];
        list.assign(indices.size(), DatabaseInstance{});
        for (size_t k = 0; k < list.size(); ++k) {
            list[k].object = i32(indices[k]);
            list[k].node = d;
            list[k].nodeNext = k + 1 < list.size() ? &list[k + 1] : nullptr;
            list[k].nodePrev = k > 0 ? &list[k - 1] : nullptr;
        }
        d->instances = list.empty() ? nullptr : list.data();
        DatabaseNodeRecord& r = *m_arrays.nodeRecords.get(node);
        r.instanceCount = i32(indices.size());
        r.objectIndices = indices.empty() || m_listOnly[size_t(node)] ? nullptr : m_indices[size_t(node)].data();
    }

    RequestArrays& m_arrays;
    std::vector<std::unique_ptr<DatabaseNode>> m_nodes;
    std::vector<std::vector<u32>> m_indices;
    std::vector<std::vector<DatabaseInstance>> m_instances;
    std::vector<bool> m_listOnly;
    i32 m_objects = 0;
};

// The six planes of the box [lo, hi] facing inward, in the traversal's plane order.
inline void boxPlanes(Vector4* planes, const Vector3& lo, const Vector3& hi) {
    planes[0] = {0, 0, 1, -lo.z};
    planes[1] = {0, 0, -1, hi.z};
    planes[2] = {1, 0, 0, -lo.x};
    planes[3] = {-1, 0, 0, hi.x};
    planes[4] = {0, 1, 0, -lo.y};
    planes[5] = {0, -1, 0, hi.y};
}

class TraversalRunner {
public:
    using Answer = std::function<i32(const HostQuery&)>;
    // What the walk thread does with the request; null: Traversal::processQuery.
    using Walk = std::function<void(Traversal&, DataStreamReader&)>;

    TraversalRunner() {
        m_traversal = newObject<Traversal>(kTraversalTag);
        m_done = System::createSemaphore();
        m_results.attach(m_camera.results);
    }
    ~TraversalRunner() {
        m_results.detach();
        m_camera.results->releaseWriterThread();
        deleteObject(m_traversal);
        System::closeSemaphore(m_done);
    }

    // A request over the scene with root node 0, the camera at position looking along +z.
    RequestImage request(u32 flags, const Vector3& position = {}) {
        RequestImage r = makeRequest(m_shared, m_camera, m_arrays, &m_reply, m_done);
        r.flags = flags;
        r.root = m_arrays.nodes.count() > 0 ? 0 : -1;
        r.position = position;
        r.viewer.frustum = {-1, 1, 1, -1, 1, 1000, 0};
        Matrix3x4 m = Matrix3x4::identity();
        m.setColumn(3, position);
        r.viewer.cameraToCell = m;
        r.cameraFrame = m_frame;
        return r;
    }

    // Runs the request; answer decides each query's sample count (null: every query 1),
    // answered as soon as its header arrives, or when the next request starts.
    RequestOutput run(RequestImage& r, const Answer& answer = nullptr, const Walk& body = nullptr) {
        // Answers held back from the last request are there before this one starts.
        for (u32 word : m_held)
            m_results.write(word);
        m_results.flush();
        m_held.clear();
        DataStreamWriter writer;
        writer.attach(&m_requests);
        RequestCodec::encode(writer, r);
        writer.detach();
        std::thread walk([this, &body] {
            DataStreamReader reader;
            reader.attach(&m_requests);
            reader.readWord();
            if (body)
                body(*m_traversal, reader);
            else
                m_traversal->processQuery(reader);
            reader.detach();
        });
        RequestOutput out;
        std::vector<DecodedCommand>& commands = out.commands;
        while (m_decoder.readCommand(commands) != kEndMarker) {
            const DecodedCommand& c = commands.back();
            if (c.type == 3) {
                out.visibleHeaderCounts.push_back(c.count);
                const u32 stride = kPointerWords + 1;
                for (u32 i = 0; i < c.count; ++i) {
                    uintptr_t p = 0;
                    std::memcpy(&p, &c.payload[i * stride], sizeof(void*));
                    out.reported.push_back(p);
                    out.reportWords.push_back(c.payload[i * stride + kPointerWords]);
                }
            } else if (c.type == 9) {
                ++out.lines3D;
            } else if (c.type == 5) {
                out.queryHeaderCounts.push_back(c.count);
                size_t at = 0;
                for (u32 q = 0; q < c.count; ++q) {
                    HostQuery query;
                    query.vertices = c.payload[at];
                    query.triangles = c.payload[at + 2];
                    at += 3;
                    for (u32 b = 0; b < query.vertices / 8; ++b) {
                        QueryBoxCorners box;
                        std::memcpy(static_cast<void*>(box.corner), &c.payload[at], sizeof(box.corner));
                        at += 24;
                        query.boxes.push_back(box);
                    }
                    const i32 samples = answer ? answer(query) : 1;
                    if (holdAnswers) {
                        m_held.push_back(u32(samples));
                    } else {
                        m_results.write(u32(samples));
                        m_results.flush();
                    }
                    out.queries.push_back(std::move(query));
                }
            }
        }
        walk.join();
        System::waitSemaphore(m_done);
        ++m_frame;
        return out;
    }

    SharedStreams m_shared;
    CameraStreams m_camera;
    RequestArrays m_arrays;
    DataStream m_reply{kReplyStreamWords};
    DataStream m_requests{2048};
    System::Semaphore m_done = nullptr;
    Traversal* m_traversal = nullptr;
    CommandDecoder m_decoder{m_shared.data, true};
    DataStreamWriter m_results;
    u32 m_frame = 129;
    // Answers are kept until the next request starts, as from a host a frame behind; only
    // for requests that do not wait for them.
    bool holdAnswers = false;
    std::vector<u32> m_held;
    WalkScene scene{m_arrays};
};

} // namespace Kavro::Test
