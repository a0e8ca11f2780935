// The host side of end-to-end tests that answer occlusion queries from a software depth
// buffer: boxes in the library's corner order drawn with its twelve-triangle table, the
// ID-buffer ground truth, the host's query objects and the ways a host may answer.
#pragma once

#include "kavroLibraryDefs.hpp"
#include "kavroMatrix.hpp"
#include "kavroSoftwareRasteriser.hpp"

#include <cstdint>
#include <vector>

namespace Kavro {

// An oriented box: the centre and the three axes scaled by the half-extents.
struct HarnessBox {
    Vector3 centre;
    Vector3 axis[3];

    // Corner i takes +axis k where bit k of i is set, -axis k where it is clear.
    Vector3 corner(int i) const {
        Vector3 p = centre;
        for (int k = 0; k < 3; ++k) {
            const float s = (i >> k & 1) ? 1.0f : -1.0f;
            p = Vector3(p.x + s * axis[k].x, p.y + s * axis[k].y, p.z + s * axis[k].z);
        }
        return p;
    }
};

inline HarnessBox axisAlignedBox(Vector3 centre, Vector3 half) {
    return {centre, {Vector3(half.x, 0, 0), Vector3(0, half.y, 0), Vector3(0, 0, half.z)}};
}

// The index of the box at a user pointer; -1 for any other pointer.
inline int boxIndexOf(const std::vector<HarnessBox>& boxes, const void* userPointer) {
    const uintptr_t first = reinterpret_cast<uintptr_t>(boxes.data());
    const uintptr_t p = reinterpret_cast<uintptr_t>(userPointer);
    if (p < first || p >= first + boxes.size() * sizeof(HarnessBox) || (p - first) % sizeof(HarnessBox) != 0)
        return -1;
    return int((p - first) / sizeof(HarnessBox));
}

// Two triangles per face, faces -z, +z, -x, +x, +y, -y of the box's own axes.
inline const Vector3i* boxTriangles() {
    static const Vector3i kTriangles[12] = {{0, 3, 1}, {0, 2, 3}, {6, 5, 7}, {6, 4, 5}, {2, 4, 6}, {2, 0, 4},
                                            {1, 7, 5}, {1, 3, 7}, {6, 7, 2}, {2, 7, 3}, {0, 1, 4}, {4, 1, 5}};
    return kTriangles;
}

inline uint64_t drawBox(SoftwareRasteriser& raster, const HarnessBox& box, SoftwareRasteriser::DrawState state) {
    Vector3 corners[8];
    for (int i = 0; i < 8; ++i)
        corners[i] = box.corner(i);
    return raster.drawTriangles(corners, boxTriangles(), 12, state);
}

// A host matrix read back from the library in the host's layout, as rows.
inline SoftwareRasteriser::ClipMatrix rowsOf(const Matrix4x4& m, QZ::LibraryDefs::MatrixFormat format) {
    SoftwareRasteriser::ClipMatrix rows{};
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            rows[size_t(r * 4 + c)] = format == QZ::LibraryDefs::ROW_MAJOR ? m.m[r * 4 + c] : m.m[c * 4 + r];
    return rows;
}

inline SoftwareRasteriser::ClipMatrix multiply(const SoftwareRasteriser::ClipMatrix& a,
                                               const SoftwareRasteriser::ClipMatrix& b) {
    SoftwareRasteriser::ClipMatrix r{};
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            float s = 0.0f;
            for (int k = 0; k < 4; ++k)
                s += a[size_t(i * 4 + k)] * b[size_t(k * 4 + j)];
            r[size_t(i * 4 + j)] = s;
        }
    return r;
}

// Ground truth: every box drawn into a fresh depth and ID buffer; a box that owns at
// least minimumPixels pixels is truly visible.
inline std::vector<uint8_t> trulyVisible(SoftwareRasteriser& raster, const std::vector<HarnessBox>& boxes,
                                         int minimumPixels = 2) {
    raster.clear();
    for (size_t i = 0; i < boxes.size(); ++i)
        drawBox(raster, boxes[i], {true, uint32_t(i + 1)});
    std::vector<int> owned(boxes.size(), 0);
    for (uint32_t id : raster.ids())
        if (id != 0)
            ++owned[id - 1];
    std::vector<uint8_t> visible(boxes.size());
    for (size_t i = 0; i < boxes.size(); ++i)
        visible[i] = owned[i] >= minimumPixels ? 1 : 0;
    return visible;
}

// How a host answers the library's result requests.
enum class AnswerPolicy {
    AtOnce,        // every record, as soon as it is asked for
    WhenWaitedFor, // only records whose wait flag is set
    Never,         // never: the library takes the query as answered hidden
    AfterPolls,    // once asked k times, or at once when waited for
};

// One host query object: what the query counted and how often its result was asked for.
struct HarnessQuery {
    uint64_t pixels = 0;
    int polls = 0;
};

inline bool answersNow(AnswerPolicy policy, int k, HarnessQuery& query, bool waitFlag) {
    ++query.polls;
    switch (policy) {
    case AnswerPolicy::AtOnce: return true;
    case AnswerPolicy::WhenWaitedFor: return waitFlag;
    case AnswerPolicy::Never: return false;
    case AnswerPolicy::AfterPolls: return waitFlag || query.polls >= k;
    }
    return false;
}

// The host's query objects: distinct handles into a fixed pool (1000, or fewer to make
// the library wait for its objects), with counts of what went out and came back.
class HarnessGraphicsServices final : public QZ::LibraryDefs::GraphicsServices {
public:
    explicit HarnessGraphicsServices(size_t poolSize = 1000) : m_queries(poolSize) {}

    void* allocateQueryObject() override { return m_handedOut < m_queries.size() ? &m_queries[m_handedOut++] : nullptr; }

    void releaseQueryObject(void* object) override {
        if (query(object))
            ++m_released;
    }

    // The query behind a handle, or null for a handle that is not one of the pool's.
    HarnessQuery* query(void* object) {
        const uintptr_t first = reinterpret_cast<uintptr_t>(m_queries.data());
        const uintptr_t p = reinterpret_cast<uintptr_t>(object);
        if (p < first || p >= first + m_handedOut * sizeof(HarnessQuery) || (p - first) % sizeof(HarnessQuery) != 0)
            return nullptr;
        return static_cast<HarnessQuery*>(object);
    }

    size_t handedOut() const { return m_handedOut; }
    size_t released() const { return m_released; }

private:
    std::vector<HarnessQuery> m_queries;
    size_t m_handedOut = 0;
    size_t m_released = 0;
};

} // namespace Kavro
