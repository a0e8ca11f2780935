// A Query in its own 0x14000-byte block, bound to a Tome that the builder wrote from a
// world, plus small output lists: the set-up of the runtime's query tests.
#pragma once

#include "kavroPortalGrid.hpp"
#include "kavroQuery.hpp"
#include "kavroTomeBuilder.hpp"
#include "kavroTomeValidator.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <memory>
#include <set>
#include <vector>

namespace Kavro::Test {

class QueryFixture {
public:
    explicit QueryFixture(const TomeWorld& world) : m_bytes(buildTome(world)) {
        EXPECT_EQ(Runtime::TOME_OK, Runtime::validateTomeStructure(m_bytes.tome()))
            << "the builder's block passes the structure check";
        m_query = Runtime::Query::create("test Kavro::Query");
        m_query->bindTome(m_bytes.tome());
    }
    ~QueryFixture() { Runtime::Query::destroy(m_query); }
    QueryFixture(const QueryFixture&) = delete;
    QueryFixture& operator=(const QueryFixture&) = delete;

    Runtime::Query& query() { return *m_query; }
    const u8* arenaTop() const { return m_query->getArenaTop(); }
    const u8* arenaMark() const { return m_query->getArenaMark(); }

private:
    TomeBytes m_bytes;
    Runtime::Query* m_query = nullptr;
};

// A caller-owned output list with room for capacity entries.
class ObjectList {
public:
    explicit ObjectList(u32 capacity) : m_storage(capacity ? capacity : 1), m_list(m_storage.data(), i32(capacity)) {}
    Runtime::IndexList* list() { return &m_list; }
    std::vector<u32> values() const {
        return std::vector<u32>(m_storage.begin(), m_storage.begin() + m_list.getSize());
    }

private:
    std::vector<u32> m_storage;
    Runtime::IndexList m_list;
};

inline std::set<u32> asSet(const std::vector<u32>& v) { return std::set<u32>(v.begin(), v.end()); }

// What wanted holds and got lacks, in order.
inline std::vector<u32> missing(const std::set<u32>& wanted, const std::set<u32>& got) {
    std::vector<u32> out;
    std::set_difference(wanted.begin(), wanted.end(), got.begin(), got.end(), std::back_inserter(out));
    return out;
}

inline Runtime::CameraTransform makeCamera(const GridCamera& cam) { return cam.transform(); }

inline GridCamera lookingAlong(f64 x, f64 y, f64 z, f64 dx, f64 dy, f64 fov = 90.0) {
    const f64 len = std::sqrt(dx * dx + dy * dy);
    return GridCamera{{x, y, z}, {dx / len, dy / len, 0}, {0, 0, 1}, fov, 1.0, 0.1, 500.0};
}

} // namespace Kavro::Test
