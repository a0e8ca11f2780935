// A small software rasteriser with which end-to-end tests play the host's GPU: a 256x256
// float depth buffer and an ID buffer, triangles clipped at the near plane, the top-left
// fill rule, a LEQUAL depth test and no back-face culling. Every draw returns the number
// of pixels that passed the depth test, which is what an occlusion query counts.
#pragma once

#include "kavroVector.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

namespace Kavro {

class SoftwareRasteriser {
public:
    static constexpr int kSize = 256;
    // Sub-pixel precision of the snapped vertex positions: 1/256 pixel.
    static constexpr int kSubPixelBits = 8;
    // Clip space is cut at |x|, |y| <= kGuardBand * w: off-screen, so no pixel changes,
    // and it keeps the snapped coordinates small enough for exact 64-bit edge functions.
    static constexpr double kGuardBand = 64.0;
    static constexpr double kMinimumW = 1e-6;

    // Row-major: clip = m * (x, y, z, 1), depth -1 at the near plane and +1 at the far.
    using ClipMatrix = std::array<float, 16>;

    struct DrawState {
        bool depthWrite = true;
        // Written into the ID buffer where the depth test passes; 0 leaves it alone.
        uint32_t id = 0;
    };

    SoftwareRasteriser() : m_depth(size_t(kSize) * kSize), m_ids(size_t(kSize) * kSize) { clear(); }

    // Depth 1 and ID 0 everywhere.
    void clear() {
        std::fill(m_depth.begin(), m_depth.end(), 1.0f);
        std::fill(m_ids.begin(), m_ids.end(), 0u);
    }

    void setClipMatrix(const ClipMatrix& m) { m_clip = m; }

    uint64_t drawTriangles(const Vector3* vertices, const Vector3i* triangles, uint32_t triangleCount,
                           DrawState state) {
        uint64_t passed = 0;
        for (uint32_t t = 0; t < triangleCount; ++t) {
            const int index[3] = {triangles[t].x, triangles[t].y, triangles[t].z};
            Polygon polygon;
            polygon.count = 3;
            for (int k = 0; k < 3; ++k)
                polygon.v[k] = toClip(vertices[index[k]]);
            passed += drawPolygon(polygon, state);
        }
        return passed;
    }

    float depthAt(int x, int y) const { return m_depth[size_t(y) * kSize + size_t(x)]; }
    uint32_t idAt(int x, int y) const { return m_ids[size_t(y) * kSize + size_t(x)]; }
    const std::vector<uint32_t>& ids() const { return m_ids; }

private:
    struct ClipVertex {
        double x, y, z, w;
    };

    // A triangle after clipping: at most one more vertex per clip plane.
    struct Polygon {
        std::array<ClipVertex, 12> v;
        int count = 0;
    };

    ClipVertex toClip(const Vector3& p) const {
        const float* m = m_clip.data();
        auto row = [&](int r) {
            return double(m[r * 4]) * p.x + double(m[r * 4 + 1]) * p.y + double(m[r * 4 + 2]) * p.z +
                   double(m[r * 4 + 3]);
        };
        return {row(0), row(1), row(2), row(3)};
    }

    // Signed distance of a vertex to plane k; the vertex is kept where it is >= 0.
    static double planeDistance(const ClipVertex& v, int k) {
        switch (k) {
        case 0: return v.w - kMinimumW;
        case 1: return v.z + v.w; // near plane
        case 2: return kGuardBand * v.w - v.x;
        case 3: return kGuardBand * v.w + v.x;
        case 4: return kGuardBand * v.w - v.y;
        default: return kGuardBand * v.w + v.y;
        }
    }

    static Polygon clipAgainst(const Polygon& in, int plane) {
        Polygon out;
        for (int i = 0; i < in.count; ++i) {
            const ClipVertex& a = in.v[size_t(i)];
            const ClipVertex& b = in.v[size_t((i + 1) % in.count)];
            const double da = planeDistance(a, plane), db = planeDistance(b, plane);
            if (da >= 0)
                out.v[size_t(out.count++)] = a;
            if ((da >= 0) != (db >= 0)) {
                const double t = da / (da - db);
                out.v[size_t(out.count++)] = {a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t, a.z + (b.z - a.z) * t,
                                              a.w + (b.w - a.w) * t};
            }
        }
        return out;
    }

    struct ScreenVertex {
        int64_t x, y; // snapped, in 1/256 pixel, y down
        double depth; // 0 at the near plane, 1 at the far
    };

    static ScreenVertex toScreen(const ClipVertex& v) {
        const double scale = double(kSize) * double(1 << kSubPixelBits);
        const double sx = (v.x / v.w * 0.5 + 0.5) * scale;
        const double sy = (0.5 - v.y / v.w * 0.5) * scale;
        return {std::llround(sx), std::llround(sy), v.z / v.w * 0.5 + 0.5};
    }

    uint64_t drawPolygon(Polygon polygon, DrawState state) {
        for (int plane = 0; plane < 6 && polygon.count >= 3; ++plane)
            polygon = clipAgainst(polygon, plane);
        if (polygon.count < 3)
            return 0;
        const ScreenVertex first = toScreen(polygon.v[0]);
        uint64_t passed = 0;
        ScreenVertex previous = toScreen(polygon.v[1]);
        for (int i = 2; i < polygon.count; ++i) {
            const ScreenVertex next = toScreen(polygon.v[size_t(i)]);
            passed += drawTriangle(first, previous, next, state);
            previous = next;
        }
        return passed;
    }

    // The edge a -> b of a triangle of positive area (clockwise on the y-down screen) is a
    // top edge when it runs exactly horizontally to the right, a left edge when it runs up.
    static bool isTopLeft(const ScreenVertex& a, const ScreenVertex& b) {
        const int64_t dx = b.x - a.x, dy = b.y - a.y;
        return (dy == 0 && dx > 0) || dy < 0;
    }

    static int64_t edge(const ScreenVertex& a, const ScreenVertex& b, int64_t px, int64_t py) {
        return (b.x - a.x) * (py - a.y) - (b.y - a.y) * (px - a.x);
    }

    uint64_t drawTriangle(ScreenVertex a, ScreenVertex b, ScreenVertex c, DrawState state) {
        int64_t area = edge(a, b, c.x, c.y);
        if (area == 0)
            return 0;
        if (area < 0) {
            std::swap(b, c);
            area = -area;
        }
        constexpr int64_t kOne = int64_t(1) << kSubPixelBits;
        constexpr int64_t kHalf = kOne / 2;
        auto firstPixel = [&](int64_t lo) {
            return int(std::max<int64_t>(0, (lo - kHalf + kOne - 1) >> kSubPixelBits));
        };
        auto lastPixel = [&](int64_t hi) {
            return int(std::min<int64_t>(kSize - 1, (hi - kHalf) >> kSubPixelBits));
        };
        const int x0 = firstPixel(std::min({a.x, b.x, c.x})), x1 = lastPixel(std::max({a.x, b.x, c.x}));
        const int y0 = firstPixel(std::min({a.y, b.y, c.y})), y1 = lastPixel(std::max({a.y, b.y, c.y}));
        // Pixels on an edge that is not top or left belong to the neighbouring triangle.
        const int64_t biasA = isTopLeft(b, c) ? 0 : 1; // edge opposite a
        const int64_t biasB = isTopLeft(c, a) ? 0 : 1;
        const int64_t biasC = isTopLeft(a, b) ? 0 : 1;
        const double inverseArea = 1.0 / double(area);
        uint64_t passed = 0;
        for (int y = y0; y <= y1; ++y) {
            const int64_t py = int64_t(y) * kOne + kHalf;
            for (int x = x0; x <= x1; ++x) {
                const int64_t px = int64_t(x) * kOne + kHalf;
                const int64_t wa = edge(b, c, px, py), wb = edge(c, a, px, py), wc = edge(a, b, px, py);
                if (wa < biasA || wb < biasB || wc < biasC)
                    continue;
                const float depth =
                    float((double(wa) * a.depth + double(wb) * b.depth + double(wc) * c.depth) * inverseArea);
                const size_t pixel = size_t(y) * kSize + size_t(x);
                if (!(depth <= m_depth[pixel]))
                    continue;
                ++passed;
                if (state.depthWrite)
                    m_depth[pixel] = depth;
                if (state.id != 0)
                    m_ids[pixel] = state.id;
            }
        }
        return passed;
    }

    ClipMatrix m_clip{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    std::vector<float> m_depth;
    std::vector<uint32_t> m_ids;
};

} // namespace Kavro
