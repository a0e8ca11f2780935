// The Query's drawing calls: each reaches the renderer only under its flag.
#include "kavroDebugRenderer.hpp"
#include "kavroQuery.hpp"

namespace Kavro::Runtime {

// The flag test includes the renderer's null test, so it must come before the call. A mask of 5
// passes flags 1 and 4 but not 2.
void Query::drawLine(const Vector3& p0, const Vector3& p1, const Vector4& colour, u32 flag) {
    if (isDrawing(flag))
        m_debugRenderer->line(p0, p1, colour);
}

void Query::drawPoint(const Vector3& p, const Vector4& colour, u32 flag) {
    if (isDrawing(flag))
        m_debugRenderer->point(p, colour);
}

void Query::drawBox(const Vector3& min, const Vector3& max, const Vector4& colour, u32 flag) {
    if (isDrawing(flag))
        m_debugRenderer->box(min, max, colour);
}

void Query::drawQuad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3, const Vector4& colour,
                     u32 flag) {
    if (isDrawing(flag))
        m_debugRenderer->quad(p0, p1, p2, p3, colour);
}

// Does not go through isDrawing, so it needs a null test of its own.
const Tome* Query::getDebugTome() { return m_debugRenderer ? m_debugRenderer->getTome() : nullptr; }

} // namespace Kavro::Runtime
