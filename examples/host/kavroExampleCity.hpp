// The procedural city of the example host: blocks of buildings of varied heights along a
// grid of streets, with small props (lamps, benches, cars) on the pavements. Host-side
// data only; kavroExampleScene puts it into the library.
#pragma once

#include "kavroExampleMath.hpp"

#include <vector>

namespace KavroExample {

enum class CityKind { Building, Lamp, Bench, Car };

struct CityObject {
    OrientedBox box;
    // The model's half-extents and the placement (yaw about y, then the centre).
    Vec3 halfExtents;
    float yaw;
    CityKind kind;
    Vec3 colour;
};

struct City {
    std::vector<CityObject> objects;
    // The ground: x and z from 0 to extent.
    float extent = 0.0f;
    // Street grid: block k spans [k * pitch + street, (k + 1) * pitch) on both axes.
    float pitch = 0.0f;
    float street = 0.0f;
    int blocksPerSide = 0;
};

// Exactly objectCount objects, the same city for the same arguments on every machine.
City buildCity(int objectCount, unsigned seed);

} // namespace KavroExample
