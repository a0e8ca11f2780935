// Query box geometry: corner order, outward triangles of the ten-box table, the move toward
// the eye and its distance, and the vertex-buffer pool.
#include "kavroBoxQueryGeometry.hpp"
#include "kavroBuffer.hpp"
#include "kavroDataStreamReader.hpp"
#include "kavroOrientedBox.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

using namespace Kavro;

namespace {

Vector3 at(const Vector3* v, i32 i) { return v[i]; }

// A right-handed box: rotated about z by 30 degrees, scaled, moved.
Matrix3x4 rotatedBox() {
    // The first three columns are half axes, because the unit box runs from -1 to 1: this box is 4
    // by 1 by 6, centred on column 3. Their determinant is 2 * 0.5 * 3 = 3. It has to stay
    // positive, since a mirrored box would turn the triangles inward.
    const f32 c = std::cos(0.5235988f), s = std::sin(0.5235988f);
    Matrix3x4 m;
    m.setColumn(0, Vector3(c, s, 0) * 2.0f);
    m.setColumn(1, Vector3(-s, c, 0) * 0.5f);
    m.setColumn(2, Vector3(0, 0, 3.0f));
    m.setColumn(3, Vector3(10, -4, 7));
    return m;
}

// Every triangle of the first boxes * 12 entries faces away from its box's centre.
void expectOutward(const Vector3* vertices, u32 boxes) {
    // The table's indices already include the offset of their box, so vertices is the start of the
    // whole array and not of one box. Triangle 13 belongs to box 1 and uses vertices 8 to 15.
    for (u32 t = 0; t < boxes * kQueryBoxTriangles; ++t) {
        const Vector3i& tri = kQueryTriangles[t];
        const u32 box = t / kQueryBoxTriangles;
        // The sum relies on a default Vector3 being zero; 0.125 then averages the eight corners.
        Vector3 centre;
        for (u32 k = 0; k < kQueryBoxVertices; ++k)
            centre += vertices[box * kQueryBoxVertices + k] * 0.125f;
        const Vector3 a = at(vertices, tri.x), b = at(vertices, tri.y), c = at(vertices, tri.z);
        const Vector3 normal = cross(b - a, c - a);
        const Vector3 faceCentre = (a + b + c) * (1.0f / 3.0f);
        // The winding sets the direction of the normal. As a box is convex, a positive dot product
        // with the direction from centre to face proves that it points outward.
        EXPECT_GT(dot(normal, faceCentre - centre), 0.0f) << "triangle " << t;
    }
}

TEST(BoxQueryGeometry, UnitBoxCornersAndFaceNormals) {
    Vector3 corners[kBoxCorners];
    obbCorners(corners, Matrix3x4::identity());
    EXPECT_EQ(corners[0], Vector3(-1, -1, -1));
    EXPECT_EQ(corners[7], Vector3(1, 1, 1));
    const auto normal = [&](const Vector3i& t) {
        return cross(corners[t.y] - corners[t.x], corners[t.z] - corners[t.x]);
    };
    // Triangles 0 and 2 lie on the faces z = -1 and z = 1, so their normals must point down and up
    // the z axis with no x or y part.
    const Vector3 n0 = normal(kBoxTriangles[0]), n2 = normal(kBoxTriangles[2]);
    EXPECT_TRUE(n0.x == 0 && n0.y == 0 && n0.z < 0);
    EXPECT_TRUE(n2.x == 0 && n2.y == 0 && n2.z > 0);
    expectOutward(corners, 1);
}

TEST(BoxQueryGeometry, ThreeBoxesGiveTwentyFourOutwardVertices) {
    DataStream stream(1024);
    DataStreamWriter writer;
    writer.attach(&stream);
    QueryCounts counts;
    Matrix3x4 boxes[3] = {Matrix3x4::identity(), rotatedBox(), rotatedBox()};
    // The third box keeps the rotation and scale of the second and only changes its centre.
    boxes[2].setColumn(3, Vector3(-50, 0, 2));
    for (const Matrix3x4& box : boxes)
        writeBoxVertices(counts, box, writer);
    writer.detach();
    EXPECT_EQ(counts.vertices, 24u);
    EXPECT_EQ(counts.triangles, 36u);

    DataStreamReader reader;
    reader.attach(&stream);
    Vector3 vertices[24];
    // Three floats for each of the 24 vertices make 72 words.
    reader.readWords(vertices, 72);
    reader.detach();
    expectOutward(vertices, 3);
    std::set<i32> used;
    for (u32 t = 0; t < counts.triangles; ++t)
        for (i32 i : {kQueryTriangles[t].x, kQueryTriangles[t].y, kQueryTriangles[t].z})
            used.insert(i);
    // Twenty-four different indices with lowest 0 and highest 23 can only be 0 to 23 themselves,
    // so no written vertex goes unused and none is read past the end.
    EXPECT_EQ(used.size(), 24u);
    EXPECT_EQ(*used.begin(), 0);
    EXPECT_EQ(*used.rbegin(), 23);
    // Copy 9 draws the corners 72 to 79: its last triangle is (4, 1, 5) + 72.
    const Vector3i last = kQueryTriangles[kMaxQueryTriangles - 1];
    EXPECT_TRUE(last.x == 76 && last.y == 73 && last.z == 77);
}

TEST(BoxQueryGeometry, TowardEyeDistance) {
    struct Case {
        f32 d, k, expected, tolerance;
    } cases[] = {
        {100.0f, 1e-4f, 100.0f - 1.0f / (1e-4f + 0.01f), 1e-4f},  // about 0.990
        {100.0f, 0.0f, 1e-6f, 0.0f},                            // no offset: the floor
        {NAN, 1e-4f, 1e-6f, 0.0f},                              // not a number: the floor
        {1.0f, 1e6f, 0.5f, 0.0f},                               // capped at half the distance
        {0.0f, 1e-4f, 0.0f, 0.0f},                              // at the eye: no move
    };
    // The uncapped distance is d - 1 / (k + 1 / d). For d = 1 and k = 1e6 that is almost 1, so the
    // cap of 0.5 applies; for k = 0 it is 0, so the floor applies. At d = 0 the cap is 0 and beats
    // the floor. A tolerance of 0 demands the exact value.
    for (const Case& c : cases)
        EXPECT_NEAR(towardEyeDistance(c.d, c.k), c.expected, c.tolerance) << c.d << " " << c.k;
    // A plain number guards against the same slip in both the function and the formula in the
    // table.
    EXPECT_NEAR(towardEyeDistance(100.0f, 1e-4f), 0.990f, 5e-4f);
}

TEST(BoxQueryGeometry, CornersMoveTowardTheEyeExceptOneAtIt) {
    DataStream stream(512);
    DataStreamWriter writer;
    writer.attach(&stream);
    QueryCounts counts;
    const Vector3 eye(1, 1, 1);  // corner 7 of the unit box
    writeBoxVerticesTowardEye(counts, Matrix3x4::identity(), eye, 0.5f, writer);
    writer.detach();
    DataStreamReader reader;
    reader.attach(&stream);
    Vector3 moved[8];
    reader.readWords(moved, 24);
    reader.detach();
    Vector3 corners[8];
    obbCorners(corners, Matrix3x4::identity());
    // This corner has no direction to the eye, and normalising a zero vector would give NaN, so it
    // must come back unchanged.
    EXPECT_EQ(moved[7], corners[7]);
    for (u32 i = 0; i < 7; ++i) {
        EXPECT_NEAR(length(moved[i] - corners[i]), 0.5f, 1e-6f);
        // The first check fixes how far a corner moved, this one the direction: only a move
        // straight at the eye shortens the distance by the full 0.5. The nearest of these corners
        // is 2 away, so none overshoots.
        EXPECT_NEAR(length(eye - moved[i]), length(eye - corners[i]) - 0.5f, 1e-5f);
    }
    EXPECT_EQ(counts.vertices, 8u);
    EXPECT_EQ(counts.triangles, 12u);
}

TEST(VertexBufferPool, FillsTakesAndFreesLastFirst) {
    VertexBufferPool pool;
    EXPECT_TRUE(pool.empty());
    ASSERT_TRUE(pool.fill());
    // The last index gives a buffer, and one past it gives null instead of reading out of range.
    EXPECT_NE(pool.buffer(VertexBufferPool::kBufferCount - 1), nullptr);
    EXPECT_EQ(pool.buffer(VertexBufferPool::kBufferCount), nullptr);
    EXPECT_EQ(pool.buffer(0)->count, 0u);
    EXPECT_EQ(pool.triangles(), kQueryTriangles.data());

    DataStream next(512);
    DataStreamWriter writer;
    writer.attach(&next);
    writer.writePointer(pool.buffer(0));
    writer.writePointer(pool.buffer(1));
    // The reader sees the two pointers only once they are flushed. take() draws its buffers from
    // this stream, not directly from the pool.
    writer.flush();
    DataStreamReader reader;
    reader.attach(&next);
    int issued = 0;
    const auto issue = [&] { ++issued; };
    // A buffer holds 80 vertices, so 48 and 32 fill the first one exactly and the next 8 open the
    // second. Vertices of one request stay together in one buffer.
    Vector3* a = pool.take(48, reader, issue);
    Vector3* b = pool.take(32, reader, issue);
    Vector3* c = pool.take(8, reader, issue);  // does not fit: the next buffer
    EXPECT_EQ(a, pool.buffer(0)->vertices);
    EXPECT_EQ(b, pool.buffer(0)->vertices + 48);
    EXPECT_EQ(c, pool.buffer(1)->vertices);
    // Zero vertices and more than a whole buffer both give null, without touching the stream or
    // issuing queries.
    EXPECT_EQ(pool.take(0, reader, issue), nullptr);
    EXPECT_EQ(pool.take(81, reader, issue), nullptr);
    EXPECT_EQ(issued, 0);
    // With no buffer waiting in the stream, pending queries are issued first.
    writer.writePointer(pool.buffer(2));
    // The pointer to buffer 2 is written but not flushed yet, so take() finds the stream empty.
    // The flush in this callback stands for the buffer coming back once pending queries are
    // issued.
    const auto issueAndSupply = [&] {
        ++issued;
        writer.flush();
    };
    EXPECT_EQ(pool.take(80, reader, issueAndSupply), pool.buffer(2)->vertices);
    EXPECT_EQ(issued, 1);
    reader.detach();
    writer.detach();
    pool.clear();
    EXPECT_TRUE(pool.empty());
}

} // namespace
