// The software rasteriser that end-to-end tests use as the host's GPU: coverage by the
// top-left rule, the LEQUAL depth test, near-plane clipping and the ID buffer.
#include "kavroRasterHarness.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace Kavro {
namespace {

using State = SoftwareRasteriser::DrawState;
constexpr float kPixel = 2.0f / SoftwareRasteriser::kSize;

// With the identity clip matrix, pixel coordinates (y down) to clip space.
Vector3 atPixel(float x, float y, float depth = 0.0f) { return Vector3(x * kPixel - 1.0f, 1.0f - y * kPixel, depth); }

uint64_t drawQuad(SoftwareRasteriser& raster, Vector3 a, Vector3 b, Vector3 c, Vector3 d, State state) {
    const Vector3 corners[4] = {a, b, c, d};
    const Vector3i triangles[2] = {{0, 1, 2}, {0, 2, 3}};
    return raster.drawTriangles(corners, triangles, 2, state);
}

uint64_t drawRect(SoftwareRasteriser& raster, float x0, float y0, float x1, float y1, float depth, State state) {
    return drawQuad(raster, atPixel(x0, y0, depth), atPixel(x1, y0, depth), atPixel(x1, y1, depth),
                    atPixel(x0, y1, depth), state);
}

size_t countIds(const SoftwareRasteriser& raster, uint32_t id) {
    size_t n = 0;
    for (uint32_t i : raster.ids())
        n += i == id;
    return n;
}

TEST(SoftwareRasteriser, CoversEachPixelCentreOnceByTheTopLeftRule) {
    struct Case {
        float x0, y0, x1, y1;
        uint64_t pixels;
    } cases[] = {
        {0, 0, 256, 256, 65536},          // the whole screen
        {10, 30, 20, 50, 200},            // edges between pixel centres
        {10.5f, 30.5f, 20.5f, 50.5f, 200}, // edges through centres: left and top in, right and bottom out
        {-50, -50, 10, 10, 100},          // partly off screen
        {40.6f, 40.6f, 41.4f, 41.4f, 0},  // covers no centre
    };
    for (const Case& c : cases) {
        SoftwareRasteriser raster;
        EXPECT_EQ(drawRect(raster, c.x0, c.y0, c.x1, c.y1, 0.0f, {false, 1}), c.pixels) << c.x0 << ", " << c.y0;
        EXPECT_EQ(countIds(raster, 1), c.pixels) << "a pixel on the shared diagonal counted twice";
    }
    // Fans of thin triangles around a pixel centre and around a pixel corner: every
    // pixel is counted by exactly one triangle.
    for (const float centre : {128.5f, 128.0f}) {
        SoftwareRasteriser raster;
        uint64_t counted = 0;
        constexpr int kSectors = 13;
        for (int i = 0; i < kSectors; ++i) {
            const float a0 = 6.2831853f * float(i) / kSectors, a1 = 6.2831853f * float(i + 1) / kSectors;
            const Vector3 v[3] = {atPixel(centre, centre), atPixel(centre + 90 * std::cos(a0), centre + 90 * std::sin(a0)),
                                  atPixel(centre + 90 * std::cos(a1), centre + 90 * std::sin(a1))};
            const Vector3i t(0, 1, 2);
            counted += raster.drawTriangles(v, &t, 1, {false, 1});
        }
        EXPECT_EQ(counted, countIds(raster, 1)) << "fan around " << centre;
        EXPECT_GT(counted, 20000u);
    }
}

TEST(SoftwareRasteriser, PassesEqualAndNearerDepthsOnlyAndWritesWhenAsked) {
    struct Case {
        float second;
        uint64_t passed;
    } cases[] = {{-0.5f, 100}, {0.2f, 100}, {0.21f, 0}, {1.0f, 0}};
    for (const Case& c : cases) {
        SoftwareRasteriser raster;
        ASSERT_EQ(drawRect(raster, 0, 0, 10, 10, 0.2f, {true, 1}), 100u);
        EXPECT_EQ(drawRect(raster, 0, 0, 10, 10, c.second, {false, 2}), c.passed) << c.second;
        EXPECT_FLOAT_EQ(raster.depthAt(5, 5), 0.6f) << "a draw without depth write changed the depth";
        EXPECT_EQ(raster.idAt(5, 5), c.passed ? 2u : 1u);
    }
    // Winding does not matter: there is no back-face culling.
    SoftwareRasteriser raster;
    const Vector3 v[3] = {atPixel(3, 7), atPixel(200, 20), atPixel(50, 180)};
    const Vector3i both[2] = {{0, 1, 2}, {0, 2, 1}};
    EXPECT_EQ(raster.drawTriangles(v, &both[0], 1, {false, 0}), raster.drawTriangles(v, &both[1], 1, {false, 0}));
}

TEST(SoftwareRasteriser, ClipsAtTheNearPlane) {
    // Perspective as the library builds it: near 1, far 100, a 90 degree view along +z.
    const float n = 1, f = 100;
    const SoftwareRasteriser::ClipMatrix perspective{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (f - n), -2 * n * f / (f - n),
                                                     0, 0, 1, 0};
    auto floor = [&](float z0, float z1) {
        SoftwareRasteriser raster;
        raster.setClipMatrix(perspective);
        return drawQuad(raster, Vector3(-4, -1, z0), Vector3(4, -1, z0), Vector3(4, -1, z1), Vector3(-4, -1, z1),
                        {true, 1});
    };
    const uint64_t inFront = floor(1.0f, 50.0f);
    const uint64_t throughTheEye = floor(-10.0f, 50.0f);
    EXPECT_GT(inFront, 10000u);
    EXPECT_LE(std::abs(int64_t(throughTheEye) - int64_t(inFront)), SoftwareRasteriser::kSize)
        << "the part behind the near plane must be cut off, not projected";
    EXPECT_EQ(floor(-10.0f, -2.0f), 0u);

    // A vertex in the eye's own plane (w = 0), and one at the eye, which leaves the
    // triangle edge-on.
    SoftwareRasteriser raster;
    raster.setClipMatrix(perspective);
    const Vector3 v[4] = {Vector3(1, 1, 0), Vector3(1, -1, 5), Vector3(-1, -1, 5), Vector3(0, 0, 0)};
    const Vector3i t[2] = {{0, 1, 2}, {3, 1, 2}};
    const uint64_t passed = raster.drawTriangles(v, &t[0], 1, {true, 1});
    EXPECT_GT(passed, 0u);
    EXPECT_LE(passed, 65536u);
    EXPECT_EQ(raster.drawTriangles(v, &t[1], 1, {false, 0}), 0u);
    for (int y = 0; y < SoftwareRasteriser::kSize; ++y)
        for (int x = 0; x < SoftwareRasteriser::kSize; ++x)
            ASSERT_TRUE(raster.depthAt(x, y) >= 0.0f && raster.depthAt(x, y) <= 1.0f) << x << ", " << y;
}

TEST(SoftwareRasteriser, BoxesQueryAndOwnPixelsAsTheHostSeesThem) {
    SoftwareRasteriser raster;
    // Head-on with the identity matrix: front and back faces both pass a query, the side
    // faces have no area.
    const HarnessBox box = axisAlignedBox(Vector3(0, 0, 0), Vector3(20 * kPixel, 20 * kPixel, 0.25f));
    EXPECT_EQ(drawBox(raster, box, {false, 0}), 2u * 40 * 40);

    const HarnessBox wall = axisAlignedBox(Vector3(0, 0, -0.5f), Vector3(0.5f, 0.5f, 0.01f));
    const HarnessBox hidden = axisAlignedBox(Vector3(0, 0, 0.5f), Vector3(0.1f, 0.1f, 0.1f));
    const HarnessBox beside = axisAlignedBox(Vector3(0.8f, 0, 0.5f), Vector3(0.1f, 0.1f, 0.1f));
    const HarnessBox tiny = axisAlignedBox(atPixel(10.5f, 10.5f, 0.5f), Vector3(0.2f * kPixel, 0.2f * kPixel, 0.1f));
    raster.clear();
    drawBox(raster, wall, {true, 0});
    EXPECT_EQ(drawBox(raster, hidden, {false, 0}), 0u);
    EXPECT_GT(drawBox(raster, beside, {false, 0}), 0u);

    // Ground truth does not depend on the drawing order, and one pixel is not enough.
    const std::vector<uint8_t> expected{1, 0, 1, 0};
    EXPECT_EQ(trulyVisible(raster, {wall, hidden, beside, tiny}), expected);
    EXPECT_EQ(trulyVisible(raster, {hidden, wall, beside, tiny}), (std::vector<uint8_t>{0, 1, 1, 0}));
    EXPECT_EQ(trulyVisible(raster, {tiny}, 1), std::vector<uint8_t>{1});
}

TEST(RasterHarness, HandsOutDistinctQueryObjectsAndAnswersByPolicy) {
    HarnessGraphicsServices services(3);
    void* handles[4];
    for (void*& h : handles)
        h = services.allocateQueryObject();
    EXPECT_TRUE(handles[0] && handles[1] && handles[2]);
    EXPECT_TRUE(handles[0] != handles[1] && handles[1] != handles[2] && handles[0] != handles[2]);
    EXPECT_EQ(handles[3], nullptr);
    int notOurs = 0;
    EXPECT_EQ(services.query(&notOurs), nullptr);
    services.releaseQueryObject(&notOurs);
    services.releaseQueryObject(handles[1]);
    EXPECT_EQ(services.released(), 1u);

    struct Case {
        AnswerPolicy policy;
        bool waitFlag;
        int answeredOnPoll; // 0: never
    } cases[] = {{AnswerPolicy::AtOnce, false, 1},     {AnswerPolicy::WhenWaitedFor, false, 0},
                 {AnswerPolicy::WhenWaitedFor, true, 1}, {AnswerPolicy::Never, true, 0},
                 {AnswerPolicy::AfterPolls, false, 3}, {AnswerPolicy::AfterPolls, true, 1}};
    for (const Case& c : cases) {
        HarnessQuery query;
        int answered = 0;
        for (int poll = 1; poll <= 5 && !answered; ++poll)
            if (answersNow(c.policy, 3, query, c.waitFlag))
                answered = poll;
        EXPECT_EQ(answered, c.answeredOnPoll) << int(c.policy) << " " << c.waitFlag;
    }
}

} // namespace
} // namespace Kavro
