/*
 * Clips a convex polygon in one walk around its edges, with the signed distance supplied by the
 * caller's lambda; both public functions differ only in that distance and the vertex type.
 */
#include "kavroPolygonClip.hpp"

namespace Kavro {

namespace {

template <typename Vertex, typename Distance>
u32 clipConvex(Vertex* out, const Vertex* in, u32 count, Distance distance) {
    // Polygons that merely touch the plane count as outside. This also returns early for count 0,
    // before in[count - 1] is read.
    bool anyInside = false;
    for (u32 i = 0; i < count; ++i)
        anyInside = anyInside || distance(in[i]) > 0.0f;
    if (!anyInside)
        return 0;
    u32 written = 0;
    // Starting from the last vertex covers the closing edge.
    Vertex previous = in[count - 1];
    f32 dPrevious = distance(previous);
    for (u32 i = 0; i < count; ++i) {
        const Vertex& current = in[i];
        // Distances -1 and 3 put the crossing at -1 / (-1 - 3) = 0.25 of the edge. A vertex at
        // distance 0 is emitted once, as itself.
        f32 dCurrent = distance(current);
        // An edge that crosses the plane strictly contributes its crossing point.
        if ((dPrevious < 0.0f && dCurrent > 0.0f) || (dPrevious > 0.0f && dCurrent < 0.0f))
            out[written++] = previous + (current - previous) * (dPrevious / (dPrevious - dCurrent));
        if (dCurrent >= 0.0f)
            out[written++] = current;
        previous = current;
        dPrevious = dCurrent;
    }
    return written;
}

} // namespace

u32 clipPolygon(Vector3* out, const Vector3* in, u32 count, const Vector4& plane) {
    return clipConvex(out, in, count, [&plane](const Vector3& p) { return planeDistance(plane, p); });
}

u32 clipPolygonNear(Vector4* out, const Vector4* in, u32 count) {
    return clipConvex(out, in, count, [](const Vector4& p) { return p.z + p.w; });
}

} // namespace Kavro
