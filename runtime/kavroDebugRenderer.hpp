// What a host implements to see what the queries of the visibility data runtime do: lines,
// points, boxes and quads in world space. Handed to a Query with a mask of its debug flags;
// called on the query's thread, during the query. Only line needs overriding.
#pragma once

#include "kavroRuntimeVector.hpp"

namespace Kavro {
class Tome;
}

namespace Kavro::Runtime {

class DebugRenderer {
public:
    virtual ~DebugRenderer() = default;
    virtual void line(const Vector3& p0, const Vector3& p1, const Vector4& colour);
    // A degenerate line from p to p.
    virtual void point(const Vector3& p, const Vector4& colour);
    // Twelve lines: the four edges along x, then y, then z, each from its lower end.
    virtual void box(const Vector3& min, const Vector3& max, const Vector4& colour);
    // The lines p0-p1, p1-p2, p2-p3, p3-p0.
    virtual void quad(const Vector3& p0, const Vector3& p1, const Vector3& p2, const Vector3& p3,
                      const Vector4& colour);
    // The outer Tome block whose portal graph the PVS point query draws paths through;
    // null (the default) draws no paths.
    virtual const Kavro::Tome* getTome();
};

// Portals crossed, as the portal culler and the portal path visualiser draw them.
inline constexpr Vector4 kPortalQuadColour{0.6f, 0.6f, 0.8f, 0.5f};

// A colour of its own per index, always the same for the same index; alpha 1.
Vector4 debugColor(u32 index);

} // namespace Kavro::Runtime
