#include "kavroDebugRenderer.hpp"

#include "kavroRandom.hpp"

namespace Kavro::Runtime {

void DebugRenderer::line(const Vector3&, const Vector3&, const Vector4&) {}

void DebugRenderer::point(const Vector3& p, const Vector4& colour) { line(p, p, colour); }

void DebugRenderer::box(const Vector3& min, const Vector3& max, const Vector4& colour) {
    // Box::getEdges would replace out-of-range corners; a drawing shows them as given.
    const Vector3 lo = min, hi = max;
    auto corner = [&](bool x, bool y, bool z) { return Vector3(x ? hi.x : lo.x, y ? hi.y : lo.y, z ? hi.z : lo.z); };
    // (first, second) of the two other axes per edge: (min,min), (max,min), (min,max), (max,max)
    // for edges along x; (min,min), (min,max), (max,min), (max,max) for those along y and z.
    static constexpr bool kAlongX[4][2] = {{false, false}, {true, false}, {false, true}, {true, true}};
    static constexpr bool kOther[4][2] = {{false, false}, {false, true}, {true, false}, {true, true}};
    for (const auto& e : kAlongX)
        line(corner(false, e[0], e[1]), corner(true, e[0], e[1]), colour);
    for (const auto& e : kOther)
        line(corner(e[0], false, e[1]), corner(e[0], true, e[1]), colour);
    for (const auto& e : kOther)
        line(corner(e[0], e[1], false), corner(e[0], e[1], true), colour);
}

void DebugRenderer::quad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                         const Vector4& colour) {
    line(p0, p1, colour);
    line(p1, p2, colour);
    line(p2, p3, colour);
    line(p3, p0, colour);
}

const Kavro::Tome* DebugRenderer::getTome() { return nullptr; }

Vector4 debugColor(u32 index) {
    Kavro::Random random;
    random.seed(index * 444u + 555u);
    const f32 r = random.nextFloat();
    const f32 g = random.nextFloat();
    const f32 b = random.nextFloat();
    return {r, g, b, 1.0f};
}

} // namespace Kavro::Runtime
