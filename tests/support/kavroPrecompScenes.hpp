// Tomes for the tests of binding and requests: one tile of two cells whose data objects
// carry the given user ids, every object visible from everywhere.
#pragma once

#include "kavroTomeScenes.hpp"
#include "kavroTomeValidator.hpp"

#include <gtest/gtest.h>

namespace Kavro::Test {

inline TomeWorld worldWithIds(const std::vector<u32>& ids) {
    TomeWorld world = makeT1();
    world.objects.clear();
    std::vector<u32> all;
    for (u32 i = 0; i < ids.size(); ++i) {
        world.objects.push_back({ids[i], {1, 4, 4}, {4, 6, 6}});
        all.push_back(i);
    }
    world.tiles[0].cells[0].objects = {};
    world.tiles[0].cells[1].objects = all;
    world.tiles[0].rowObjects = {all, all};
    world.clusters = {{{}, all}};
    return world;
}

inline TomeBytes tomeWithIds(const std::vector<u32>& ids) {
    TomeBytes bytes = buildTome(worldWithIds(ids));
    EXPECT_EQ(Runtime::validateTomeStructure(bytes.tome()), Runtime::TOME_OK);
    return bytes;
}

// n objects with ids 1000 to 1000 + n - 1.
inline TomeBytes tomeWithObjects(u32 n) {
    std::vector<u32> ids;
    for (u32 i = 0; i < n; ++i)
        ids.push_back(1000 + i);
    return tomeWithIds(ids);
}

} // namespace Kavro::Test
