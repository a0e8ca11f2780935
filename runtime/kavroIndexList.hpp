// Caller-owned output lists of the visibility queries: the caller owns and sizes the
// storage, a query resets and fills it and never writes past its capacity.
#pragma once

#include "kavroRuntimeVector.hpp"

namespace Kavro::Runtime {

// A list of u32 indices {data, capacity, count}.
class IndexList {
public:
    IndexList() = default;
    IndexList(u32* data, i32 capacity) : m_data(data), m_capacity(capacity) {}

    u32* getData() const { return m_data; }
    i32 getCapacity() const { return m_capacity; }
    i32 getSize() const { return m_count; }
    u32 get(i32 i) const { return m_data[i]; }
    bool isFull() const { return m_count >= m_capacity; }
    // A list with storage and room counts as given; it then starts empty. A list without
    // either is absent and keeps its count.
    bool testPresent() {
        if (!m_data || m_capacity <= 0)
            return false;
        m_count = 0;
        return true;
    }
    // The old count, or -1 (nothing written) when the list is full: the caller reports the
    // failure so that nothing is taken for hidden because it did not fit.
    i32 append(u32 value) {
        if (m_count >= m_capacity || m_count < 0)
            return -1;
        m_data[m_count] = value;
        return m_count++;
    }
    void setCount(i32 count) { m_count = count < 0 ? 0 : (count > m_capacity ? m_capacity : count); }

private:
    u32* m_data = nullptr;
    i32 m_capacity = 0;
    i32 m_count = 0;
};

// The same list laid out {capacity, count, data}; no query takes it.
class CapacityFirstIndexList {
public:
    CapacityFirstIndexList() = default;
    CapacityFirstIndexList(u32* data, i32 capacity) : m_capacity(capacity), m_data(data) {}
    u32* getData() const { return m_data; }
    i32 getCapacity() const { return m_capacity; }
    i32 getSize() const { return m_count; }
    bool testPresent() {
        if (!m_data || m_capacity <= 0)
            return false;
        m_count = 0;
        return true;
    }

private:
    i32 m_capacity = 0;
    i32 m_count = 0;
    u32* m_data = nullptr;
};

// The output of the shortest-path query: points along the path and its length (-1 = none).
class PathList {
public:
    PathList() = default;
    PathList(Vector3* points, i32 capacity) : m_capacity(capacity), m_points(points) {}

    i32 getCapacity() const { return m_capacity; }
    f32 getLength() const { return m_length; }
    i32 getCount() const { return m_count; }
    Vector3* getPoints() const { return m_points; }
    void setLength(f32 length) { m_length = length; }
    // Present with storage and a capacity; then empty with no path.
    bool testPresent() {
        if (!m_points || m_capacity <= 0)
            return false;
        m_count = 0;
        m_length = -1.0f;
        return true;
    }
    // False (nothing written) when full.
    bool append(const Vector3& point) {
        if (m_count >= m_capacity)
            return false;
        m_points[m_count++] = point;
        return true;
    }

private:
    i32 m_capacity = 0;
    f32 m_length = -1.0f;
    i32 m_count = 0;
    Vector3* m_points = nullptr;
};

} // namespace Kavro::Runtime
