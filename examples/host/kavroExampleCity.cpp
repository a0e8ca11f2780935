/*
 * Lays out a square grid of blocks and fills it with oriented boxes until the requested number of
 * objects is reached. buildCity sizes the grid from that number, gives the blocks their buildings
 * first, then goes round them adding props, and finally cuts the list to length. Both helpers
 * append to the same list and build their boxes through makeObject. They also share one random
 * generator, so adding, removing or moving a draw changes everything placed after it.
 */
#include "kavroExampleCity.hpp"

#include <cmath>
#include <cstdint>

namespace KavroExample {

namespace {

// A small generator whose sequence is fixed by its seed alone.
class Random {
public:
    explicit Random(unsigned seed) : m_state(seed * 2654435761u + 1u) {}
    // Steps the state, wrapping in 64 bits, and uses its top 24 bits, since the low bits of such a
    // generator repeat quickly. A float holds 24 bits exactly, so unit lies in [0, 1).
    float uniform(float low, float high) {
        m_state = m_state * 6364136223846793005ull + 1442695040888963407ull;
        const float unit = float(uint32_t(m_state >> 40)) / float(1u << 24);
        return low + (high - low) * unit;
    }

private:
    uint64_t m_state;
};

constexpr float kBlock = 60.0f;
constexpr float kStreet = 16.0f;
constexpr float kPavement = 3.0f;
// About this many objects fill one block.
constexpr int kObjectsPerBlock = 48;

// The box axes are scaled by the half-extents, so they carry size as well as direction. At a yaw
// of 90 degrees axis 0 becomes (0, 0, -half.x) and axis 2 (half.z, 0, 0): the width then runs
// along z.
CityObject makeObject(CityKind kind, Vec3 centre, Vec3 half, float yaw, Vec3 colour) {
    CityObject o{};
    o.kind = kind;
    o.halfExtents = half;
    o.yaw = yaw;
    o.colour = colour;
    const float c = std::cos(yaw), s = std::sin(yaw);
    o.box.centre = centre;
    o.box.axis[0] = Vec3{c, 0.0f, -s} * half.x;
    o.box.axis[1] = Vec3{0.0f, 1.0f, 0.0f} * half.y;
    o.box.axis[2] = Vec3{s, 0.0f, c} * half.z;
    return o;
}

// Buildings along the four sides of the block's lot, facing the streets.
void addBuildings(std::vector<CityObject>& out, float x0, float z0, Random& random) {
    const float lot = kBlock - 2 * kPavement;
    const float lx = x0 + kPavement, lz = z0 + kPavement;
    for (int side = 0; side < 4; ++side) {
        float along = 0.0f;
        // The lot is 54 long and a building starts only while more than 6 of it is left, so the
        // capped width below stays above 6 and the loop always advances. Widths of 8 to 18 give
        // three to six buildings a side.
        while (along < lot - 6.0f) {
            const float width = std::fmin(random.uniform(8.0f, 18.0f), lot - along);
            const float depth = random.uniform(10.0f, 18.0f);
            const float height = random.uniform(6.0f, 45.0f) * (random.uniform(0, 1) < 0.1f ? 2.0f : 1.0f);
            const float mid = along + width * 0.5f;
            Vec3 centre;
            // Taking 0.4 off each end leaves a gap of 0.8 between neighbours.
            Vec3 half{width * 0.5f - 0.4f, height * 0.5f, depth * 0.5f};
            float yaw = 0.0f;
            switch (side) {
            case 0: centre = {lx + mid, 0, lz + depth * 0.5f}; break;
            case 1: centre = {lx + mid, 0, lz + lot - depth * 0.5f}; break;
            case 2: centre = {lx + depth * 0.5f, 0, lz + mid}; yaw = 1.5707964f; break;
            default: centre = {lx + lot - depth * 0.5f, 0, lz + mid}; yaw = 1.5707964f; break;
            }
            // Raising the centre by half the height puts the base on the ground at y = 0.
            centre.y = half.y;
            const float tint = random.uniform(0.55f, 0.85f);
            out.push_back(makeObject(CityKind::Building, centre, half, yaw, {tint, tint * 0.93f, tint * 0.85f}));
            along += width;
        }
    }
}

// Lamps and benches on the pavements, cars parked along the kerbs.
void addProps(std::vector<CityObject>& out, float x0, float z0, int count, Random& random) {
    for (int i = 0; i < count; ++i) {
        const int side = i % 4;
        const float along = random.uniform(2.0f, kBlock - 2.0f);
        const float kind = random.uniform(0, 1);
        CityKind k = kind < 0.35f ? CityKind::Lamp : kind < 0.55f ? CityKind::Bench : CityKind::Car;
        // Cars get a negative inset, which puts them 1.6 outside the block's edge, on the street.
        // Lamps and benches stand 1.5 inside it, in the middle of the pavement.
        const float inset = k == CityKind::Car ? -1.6f : kPavement * 0.5f;
        const float across = side < 2 ? (side == 0 ? inset : kBlock - inset) : along;
        const float alongAxis = side < 2 ? along : (side == 2 ? inset : kBlock - inset);
        const float x = x0 + (side < 2 ? alongAxis : across);
        const float z = z0 + (side < 2 ? across : alongAxis);
        const float streetYaw = side < 2 ? 1.5707964f : 0.0f;
        switch (k) {
        case CityKind::Lamp:
            out.push_back(makeObject(k, {x, 2.5f, z}, {0.15f, 2.5f, 0.15f}, 0.0f, {0.25f, 0.25f, 0.3f}));
            break;
        case CityKind::Bench:
            out.push_back(makeObject(k, {x, 0.45f, z}, {0.9f, 0.45f, 0.3f}, streetYaw + 1.5707964f,
                                     {0.45f, 0.3f, 0.15f}));
            break;
        default:
            out.push_back(makeObject(k, {x, 0.75f, z}, {0.9f, 0.75f, 2.2f}, streetYaw + random.uniform(-0.1f, 0.1f),
                                     {random.uniform(0.2f, 0.9f), random.uniform(0.1f, 0.4f), random.uniform(0.1f, 0.6f)}));
            break;
        }
    }
}

} // namespace

City buildCity(int objectCount, unsigned seed) {
    City city;
    city.pitch = kBlock + kStreet;
    city.street = kStreet;
    // Rounded up: 2,000 objects need 41.7 blocks, so the side is 7 and the extent below is 7 * 76
    // + 16 = 548, with a closing street after the last block.
    city.blocksPerSide = int(std::ceil(std::sqrt(double(objectCount) / kObjectsPerBlock)));
    // Zero objects would give no blocks, and the modulo in the prop loop needs at least one.
    if (city.blocksPerSide < 1)
        city.blocksPerSide = 1;
    city.extent = float(city.blocksPerSide) * city.pitch + kStreet;
    Random random(seed);
    // Fill the blocks in order: first every block's buildings, then props until full.
    std::vector<CityObject>& out = city.objects;
    const int blocks = city.blocksPerSide * city.blocksPerSide;
    for (int b = 0; b < blocks && int(out.size()) < objectCount; ++b)
        addBuildings(out, kStreet + float(b % city.blocksPerSide) * city.pitch,
                     kStreet + float(b / city.blocksPerSide) * city.pitch, random);
    // Four props per block and pass, so they spread over the whole city instead of crowding the
    // first blocks.
    for (int b = 0; int(out.size()) < objectCount; b = (b + 1) % blocks)
        addProps(out, kStreet + float(b % city.blocksPerSide) * city.pitch,
                 kStreet + float(b / city.blocksPerSide) * city.pitch, 4, random);
    // Both loops add whole groups and can overshoot, so the surplus at the end is dropped.
    out.resize(size_t(objectCount));
    return city;
}

} // namespace KavroExample
