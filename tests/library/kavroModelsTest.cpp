// Model boxes: the margin that every box gets, and the boxes that OBBModel::create makes.
#include "kavroHandleAccess.hpp"
#include "kavroImpModel.hpp"
#include "kavroOrientedBox.hpp"
#include "kavroStatistics.hpp"
#include "kavroWrapper.hpp"
#include "kavro.hpp"

#include <gtest/gtest.h>

#include <cmath>

using namespace Kavro;
using namespace Kavro::QZ;

namespace {

// Columns 0 to 2 are the box's half-axes and column 3 is its centre. Nothing is normalised or
// clamped here, so a test can pass a zero, negative or turned axis exactly as it wants the model
// to receive it.
Matrix3x4 boxFromColumns(const Vector3& c0, const Vector3& c1, const Vector3& c2, const Vector3& centre) {
    Matrix3x4 m;
    m.setColumn(0, c0);
    m.setColumn(1, c1);
    m.setColumn(2, c2);
    m.setColumn(3, centre);
    return m;
}

// Gives the box before any margin: (0,0,0)-(2,4,6) becomes half-extents 1, 2, 3 around (1,2,3). A
// flat side passes through makeNonDegenerate first, so unlike a zero column given to
// boxFromColumns it arrives with a small positive half-extent.
Matrix3x4 boxFromAABB(const Vector3& min, const Vector3& max) {
    AABB aabb;
    aabb.set(min, max);
    aabb.makeNonDegenerate();
    Matrix3x4 m;
    obbFromAABB(m, aabb);
    return m;
}

// The comparison allows 4 units in the last place, which is next to nothing around zero, so an
// expected 0 effectively demands a zero component.
void expectColumn(const Matrix3x4& m, u32 column, const Vector3& expected) {
    SCOPED_TRACE(testing::Message() << "column " << column);
    const Vector3 c = m.getColumn(column);
    EXPECT_FLOAT_EQ(c.x, expected.x);
    EXPECT_FLOAT_EQ(c.y, expected.y);
    EXPECT_FLOAT_EQ(c.z, expected.z);
}

// One margin is derived from the longest half-axis and added to the length of the others too:
// half-extents 1, 2, 3 give 0.01 x 3 = 0.03, hence 1.03, 2.03, 3.03. It acts along each axis's own
// direction, so -1 becomes -1.01, and a zero axis has no direction to grow in.
TEST(Models, EveryAxisGrowsByAHundredthOfTheLargestHalfExtent) {
    struct Case {
        const char* name;
        Matrix3x4 box;
        Vector3 axes[3];
    };
    const Case cases[] = {
        {"box (0,0,0)-(2,4,6)", boxFromAABB({0, 0, 0}, {2, 4, 6}), {{1.03f, 0, 0}, {0, 2.03f, 0}, {0, 0, 3.03f}}},
        {"zero axis stays zero", boxFromColumns({2, 0, 0}, {0, 0, 0}, {0, 0, 4}, {5, 6, 7}),
         {{2.04f, 0, 0}, {0, 0, 0}, {0, 0, 4.04f}}},
        {"negative axis grows away from the centre", boxFromColumns({-1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0, 0, 0}),
         {{-1.01f, 0, 0}, {0, 1.01f, 0}, {0, 0, 1.01f}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ImpOBBModel model(c.box);
        for (u32 axis = 0; axis < 3; ++axis)
            expectColumn(model.getBox(), axis, c.axes[axis]);
        // Compared exactly, because the margin must not touch the centre even by rounding.
        for (u32 row = 0; row < 3; ++row)
            EXPECT_EQ(model.getBox()(row, 3), c.box(row, 3)) << "the centre moved";
    }
}

TEST(Models, FlatAxisGetsTheFloorThenTheMargin) {
    ImpOBBModel model(boxFromAABB({0, 0, 0}, {2, 0, 6}));
    // The tolerance is far below 3e-7, so the check fails if the flat side gets the margin of 0.01
    // x 3 alone.
    EXPECT_NEAR(model.getBox()(1, 1), 3e-7f + 0.03f, 1e-9f);
    EXPECT_FLOAT_EQ(model.getBox()(0, 0), 1.03f);
    EXPECT_FLOAT_EQ(model.getBox()(2, 2), 3.03f);
}

TEST(Models, RotatedBoxKeepsItsDirections) {
    const f32 c = std::cos(0.5f), s = std::sin(0.5f);
    // Half-extents 2, 1 and 0.5, so the margin is 0.02.
    const Vector3 axes[3] = {Vector3(c, s, 0) * 2.0f, Vector3(-s, c, 0), Vector3(0, 0, 0.5f)};
    ImpOBBModel model(boxFromColumns(axes[0], axes[1], axes[2], {1, 2, 3}));
    const f32 lengths[3] = {2.02f, 1.02f, 0.52f};
    for (u32 axis = 0; axis < 3; ++axis) {
        const Vector3 grown = model.getBox().getColumn(axis);
        EXPECT_NEAR(length(grown), lengths[axis], 1e-6f);
        // The cosine between the grown and the given axis: 1 means that neither the direction nor
        // the sign changed.
        EXPECT_NEAR(dot(grown, axes[axis]) / (length(grown) * length(axes[axis])), 1.0f, 1e-6f);
    }
}

TEST(Models, SphereModelIsTheCubeAroundIt) {
    // The sign of the radius is dropped: -2 gives half-extents of 2, plus the margin of 0.02.
    ImpSphereModel model({1, 2, 3}, -2.0f);
    for (u32 axis = 0; axis < 3; ++axis)
        EXPECT_FLOAT_EQ(model.getBox()(axis, axis), 2.02f);
    expectColumn(model.getBox(), 3, {1, 2, 3});
}

TEST(Models, CreatedThroughTheWorkerWithTheirLiveCount) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Matrix4x4 host;
    const Matrix3x4 given = boxFromColumns({0, 2, 0}, {-1, 0, 0}, {0, 0, 0}, {4, 5, 6});
    toMatrix4x4(host, given);
    OBBModel* fromBox = OBBModel::create(Vector3(0, 0, 0), Vector3(2, 4, 6));
    OBBModel* fromMatrix = OBBModel::create(host);
    // The models are made by the worker, so this barrier has to come before the count and the
    // boxes are read.
    finishAPICommands();
    // Read before the two local models below exist; they are gone again before the count is
    // expected to be 0, so they cannot affect either check.
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEMODELS), 2.0f);
    {
        const ImpOBBModel expectedBox(boxFromAABB({0, 0, 0}, {2, 4, 6}));
        const ImpOBBModel expectedMatrix(given);
        EXPECT_TRUE(equalWords(impModelOf(fromBox)->getBox().m, expectedBox.getBox().m, kMatrix3x4Elements));
        EXPECT_TRUE(equalWords(impModelOf(fromMatrix)->getBox().m, expectedMatrix.getBox().m, kMatrix3x4Elements));
    }
    fromBox->release();
    fromMatrix->release();
    // The releases also go through the worker, so the count is read only after a second barrier.
    finishAPICommands();
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEMODELS), 0.0f);
    Library::exit();
}

TEST(Models, FitOfABoxsCornersIsTheBoxModel) {
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Vector3 corners[8];
    // Bits 0, 1 and 2 of i choose the x, y and z side, so corner 3 is (2,4,0), the single point
    // fitted below.
    for (u32 i = 0; i < 8; ++i)
        corners[i] = Vector3(i & 1 ? 2.0f : 0.0f, i & 2 ? 4.0f : 0.0f, i & 4 ? 6.0f : 0.0f);
    OBBModel* fitted = OBBModel::create(corners, 8);
    OBBModel* box = OBBModel::create(Vector3(0, 0, 0), Vector3(2, 4, 6));
    OBBModel* point = OBBModel::create(corners + 3, 1);
    finishAPICommands();
    const Matrix3x4& a = impModelOf(fitted)->getBox();
    const Matrix3x4& b = impModelOf(box)->getBox();
    for (u32 i = 0; i < kMatrix3x4Elements; ++i)
        EXPECT_EQ(a.m[i], b.m[i]) << "element " << i;
    // One point: a cube of the smallest half-extent, grown by its margin.
    for (u32 axis = 0; axis < 3; ++axis)
        EXPECT_FLOAT_EQ(impModelOf(point)->getBox().columnLength(axis), 1.01e-5f);
    expectColumn(impModelOf(point)->getBox(), 3, corners[3]);
    for (OBBModel* model : {fitted, box, point})
        model->release();
    finishAPICommands();
    EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVEMODELS), 0.0f);
    Library::exit();
}

} // namespace
