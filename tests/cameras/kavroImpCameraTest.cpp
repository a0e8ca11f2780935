// Camera settings applied by the API worker, read back from the camera once the worker is
// idle: implied property bits and viewport, frustum with projection, planes and depth
// offset, the space of the cull planes, host planes normalised, cull box and volume,
// motion and flushing of the camera matrix, bitmask bits on the history, tiling, cell
// references, and the create-release balance of many cameras.
#include "kavroAllocationCounter.hpp"
#include "kavroCameraProjection.hpp"
#include "kavroImpCamera.hpp"
#include "kavroLibrarySettings.hpp"
#include "kavroObjectStoreFixture.hpp"

#include <cmath>

using namespace KavroTest;

namespace {

// Sends settings through the public camera, waits until the worker has applied them, and reads the
// results from the implementation behind it. The usual order is newCamera(), calls on host(),
// sync(), then checks; reading before sync() would race with the worker. Some tests call the
// implementation directly, which is sound only while the worker is idle. Cull planes are compared
// either as stored or after cellPlane() has moved them to cell space, and several tests follow one
// camera through a chain of settings, so their steps depend on the ones before.
constexpr Frustum kPerspective{-1, 1, 1, -1, 1, 3, 0};

class CameraTest : public ObjectStoreTest {
protected:
    // A camera of the fixture and its implementation, read only while the worker waits.
    ImpCamera& newCamera() {
        m_public = camera();
        return *HandleAccess::impCamera(m_public);
    }
    // Valid only after newCamera(), as the pointer behind it is null until then.
    QZ::Camera& host() { return *m_public; }

    // Shows a plane as a request would carry it: camera-space planes are moved by the current
    // matrix, cell-space ones are not. The whole array is written, so an index past the count
    // reads a zero plane.
    static Vector4 cellPlane(const ImpCamera& c, i32 i) {
        Vector4 out[kCullPlaneCapacity];
        c.planes().writeCellSpace(out, c.cameraToCell());
        return out[i];
    }

    QZ::Camera* m_public = nullptr;
};

// Allows a small error, unlike an exact comparison, since these planes have been through a
// division or a matrix.
void expectPlane(const Vector4& p, const Vector4& expected, f32 tolerance = 1e-6f) {
    EXPECT_NEAR(p.x, expected.x, tolerance);
    EXPECT_NEAR(p.y, expected.y, tolerance);
    EXPECT_NEAR(p.z, expected.z, tolerance);
    EXPECT_NEAR(p.w, expected.w, tolerance);
}

TEST_F(CameraTest, NewCameraAndPropertyWords) {
    ImpCamera& c = newCamera();
    ViewerData v;
    c.getViewer(v);
    EXPECT_EQ(c.getProperties(), 3u);
    EXPECT_EQ(c.getRequestCounter(), 128u);
    EXPECT_EQ(c.getBitmask(), 0xFFFFFFFFu);
    EXPECT_EQ(c.flags(), kCameraConstructed);
    EXPECT_EQ(c.planes().count, 0);
    EXPECT_EQ(v.projection.m[0], 1.0f);
    EXPECT_EQ(v.viewport[1], 0.0f) << "no viewport before the first properties";
    // Before any frustum is set, the offset comes from a near of 0.01 and a far of 10000.
    EXPECT_EQ(c.getDepthOffset(), depthOffset(0.01f, 10000.0f, kDefaultDepthOffsetConstant));

    const struct {
        u32 word, stored;
    } words[] = {{0x20, 0x23}, {0x2, 0x3}, {0x80, 0x84}, {0xA0, 0xA7}};
    for (const auto& w : words) {
        host().setProperties(w.word);
        sync();
        EXPECT_EQ(c.getProperties(), w.stored) << std::hex << w.word;
    }
    c.getViewer(v);
    EXPECT_TRUE(c.flags() & kCameraFullViewport);
    EXPECT_EQ(v.viewport[0], 0.0f);
    EXPECT_EQ(v.viewport[1], 1.0f);
    EXPECT_EQ(v.viewport[3], 1.0f);
    EXPECT_EQ(v.width, 1);
    EXPECT_EQ(v.height, 1);
    // The words above left the changed mark set. The stored word is 0xA7 by now, so sending that
    // value in full must not set the mark again.
    c.query().clearChanged();
    host().setProperties(0xA7);
    sync();
    EXPECT_FALSE(c.query().changed());
}

TEST_F(CameraTest, FrustumProjectionPlanesAndDepthOffset) {
    ImpCamera& c = newCamera();
    host().setFrustum(kPerspective);
    sync();
    ViewerData v;
    c.getViewer(v);
    const f32 projection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 2, -3, 0, 0, 1, 0};
    for (u32 i = 0; i < 16; ++i) {
        EXPECT_EQ(v.projection.m[i], projection[i]) << i;
        EXPECT_EQ(v.secondProjection.m[i], projection[i]) << i;
    }
    EXPECT_EQ(c.planes().count, 6);
    EXPECT_EQ(c.planes().space, kCameraSpacePlanes);
    expectPlane(c.planes().planes[2], {1, 0, 1, 0});
    EXPECT_EQ(v.frustum.far, 3.0f);
    EXPECT_EQ(v.orthographic, 0);

    // A new constant is taken at the next frustum update, not before.
    QZ::Library::textCommand(nullptr, "depthoffsetconstant 2e-6");
    // A matrix update does not recompute the offset, so it still holds the value from near 1, far
    // 3 and the old constant. The frustum that follows picks up the new one.
    host().setCameraToCellMatrix(hostMatrix(translation(1, 2, 3)));
    sync();
    EXPECT_EQ(c.getDepthOffset(), depthOffset(1, 3, kDefaultDepthOffsetConstant));
    host().setFrustum(Frustum{-1, 1, 1, -1, 1, 101, 0});
    sync();
    EXPECT_EQ(c.getDepthOffset(), 100.0f / 101.0f * 2e-6f);
    // The constant is set for the library and not for this camera, so it is put back.
    QZ::Library::textCommand(nullptr, "depthoffsetconstant 1.2e-6");

    host().setFrustum(Frustum{-2, 2, 1, -1, 0, 10, 1});
    sync();
    c.getViewer(v);
    EXPECT_EQ(v.orthographic, 1);
    EXPECT_EQ(v.projection.m[0], 0.5f);
    EXPECT_EQ(v.projection.m[10], 0.2f);
    EXPECT_EQ(v.projection.m[11], -1.0f);
    EXPECT_EQ(v.projection.m[15], 1.0f);

    // A degenerate frustum (sent whatever it is by the frustum-and-planes call) keeps all.
    const Vector4 plane(0, 1, 0, 0);
    // Left equals right, so the call is refused as a whole: the orthographic frustum stays, the
    // host plane is not added as a seventh, and the planes remain in camera space, where an
    // accepted call would have left them in cell space.
    host().setFrustumAndCullPlanes(Frustum{1, 1, 1, -1, 1, 3, 0}, &plane, 1, QZ::Camera::CAMERA_SPACE);
    sync();
    c.getViewer(v);
    EXPECT_EQ(v.orthographic, 1);
    EXPECT_EQ(c.planes().count, 6);
    EXPECT_EQ(c.planes().space, kCameraSpacePlanes);
}

TEST_F(CameraTest, PlaneSpacesAndHostPlanes) {
    ImpCamera& c = newCamera();
    host().setCameraToCellMatrix(hostMatrix(translation(0, 0, 5)));
    // The second plane has no normal and is dropped.
    const Vector4 extra[] = {{1, 0, 0, 0}, {0, 0, 0, 0}};
    host().setFrustumAndCullPlanes(kPerspective, extra, 2, QZ::Camera::CAMERA_SPACE);
    sync();
    EXPECT_EQ(c.planes().count, 7) << "six frustum planes and the one usable host plane";
    EXPECT_EQ(c.planes().space, kCellSpacePlanes);
    // The near plane z >= 1 was moved by the camera's z of 5 when the call was applied, giving z
    // >= 6.
    expectPlane(c.planes().planes[0], {0, 0, 1, -6});
    // Fixed in cell space: a later matrix does not move the planes.
    host().setCameraToCellMatrix(hostMatrix(translation(0, 0, 50)));
    sync();
    expectPlane(cellPlane(c, 0), {0, 0, 1, -6});

    // A frustum after a cell-space setter is back in camera space and moves with the
    // camera: its near plane lies 1 ahead of z = 50.
    host().setFrustum(kPerspective);
    sync();
    EXPECT_EQ(c.planes().space, kCameraSpacePlanes);
    expectPlane(cellPlane(c, 0), {0, 0, 1, -51});

    // Host planes of any length are normalised where they enter: z >= 1 in camera space
    // given with a normal of length 2 is z >= 51 in the cell.
    const Vector4 scaled(0, 0, 2, -2);
    host().setCullPlanes(&scaled, 1, QZ::Camera::CAMERA_SPACE);
    sync();
    ASSERT_EQ(c.planes().count, 1);
    expectPlane(cellPlane(c, 0), {0, 0, 1, -51});
    // The single host plane has replaced the whole earlier set, so slot 1 is empty and reads as
    // zero.
    EXPECT_EQ(cellPlane(c, 1).w, 0.0f);

    const Vector4 cellSpace(0, 3, 0, -6);
    host().setCullPlanes(&cellSpace, 1, QZ::Camera::CELL_SPACE);
    sync();
    // Divided by its length of 3 but not moved, though the camera stands at z = 50.
    expectPlane(cellPlane(c, 0), {0, 1, 0, -2});

    // Counts the setters cannot take are clamped or dropped on the worker as well.
    Vector4 many[40];
    for (Vector4& p : many)
        p = Vector4(0, 1, 0, 1);
    // Called on the implementation itself, so that its own limits are tested and not those of the
    // public setter.
    c.setCullPlanes(many, 40, kCameraSpacePlanes);
    EXPECT_EQ(c.planes().count, 32);
    EXPECT_EQ(c.planes().mask(), 0xFFFFFFFFu);
    c.setCullPlanes(many, -4, kCameraSpacePlanes);
    EXPECT_EQ(c.planes().count, 0);
    // The six frustum planes take their places first, which leaves room for 26 of the 40 given.
    c.setFrustumAndCullPlanes(kPerspective, many, 40, kCameraSpacePlanes);
    EXPECT_EQ(c.planes().count, 32);
}

TEST_F(CameraTest, CullBoxAndVolume) {
    ImpCamera& c = newCamera();
    c.setCullVolumeSphere(Vector3(1, 2, 3), 4);
    EXPECT_EQ(c.cullVolume().type, kCullVolumeSphere);
    EXPECT_EQ(c.cullVolume().radius, 4.0f);
    // A cull box is stored as six cell-space planes and ends the sphere set before it, so the two
    // never apply together.
    c.setCullBox(Vector3(1, 2, 3), Vector3(4, 5, 6));
    EXPECT_EQ(c.cullVolume().type, kCullVolumeNone);
    EXPECT_EQ(c.planes().space, kCellSpacePlanes);
    EXPECT_EQ(c.planes().count, 6);
    expectPlane(c.planes().planes[5], {0, 0, -1, 6});
    c.setCullVolumeBox(Vector3(-1, -1, -1), Vector3(1, 1, 1));
    EXPECT_EQ(c.cullVolume().type, kCullVolumeBox);
    // A new frustum likewise ends the cull volume and brings the planes back to camera space.
    host().setFrustum(kPerspective);
    sync();
    EXPECT_EQ(c.cullVolume().type, kCullVolumeNone);
    EXPECT_EQ(c.planes().space, kCameraSpacePlanes);
}

TEST_F(CameraTest, MotionAndFlushToZero) {
    ImpCamera& c = newCamera();
    ViewerData v;
    host().setCameraToCellMatrix(hostMatrix(translation(1, 2, 3)));
    sync();
    c.getViewer(v);
    EXPECT_TRUE(v.motion == Vector3(1, 2, 3)) << "the first matrix moves from the origin";
    Matrix3x4 m = rotationZ(1, 1e-16f, Vector3(4, 6, 8));
    // A tiny negative value, which must end as +0 and not as -0; the checks below compare bits
    // because the two are equal as floats.
    m(2, 0) = -9e-16f;
    host().setCameraToCellMatrix(hostMatrix(m));
    sync();
    c.getViewer(v);
    // Motion is the new position minus the previous one: (4, 6, 8) - (1, 2, 3).
    EXPECT_TRUE(v.motion == Vector3(3, 4, 5));
    EXPECT_EQ(floatBits(v.cameraToCell(1, 0)), 0u) << "flushed to +0";
    EXPECT_EQ(floatBits(v.cameraToCell(2, 0)), 0u);
    EXPECT_EQ(v.cameraToCell(0, 3), 4.0f);
    // The inverse is held to the same rule: an element is either zero or at least 1e-15 in size.
    for (f32 e : v.cellToCamera.m)
        EXPECT_TRUE(e == 0.0f || std::fabs(e) >= 1e-15f);
    EXPECT_EQ(v.cellToCamera(0, 3), -4.0f);
}

TEST_F(CameraTest, BitmaskBitsFollowBothMasks) {
    ImpCamera& c = newCamera();
    QZ::OBBModel* m = boxModel();
    const i32 a = create(m), b = create(m), gone = create(m);
    objects[0]->setBitmask(0xF0);
    objects[1]->setBitmask(0x10F);
    release(gone);
    // 0xF0 shares no bit with 0x0F, so the first object is hidden; 0x10F does, so the second is
    // not.
    host().setBitmask(0x0F);
    sync();
    const auto hidden = [&](i32 slot) {
        return c.history().objectEntry(slot)->has(CameraObjectEntry::kHiddenByBitmask);
    };
    EXPECT_TRUE(hidden(a));
    EXPECT_FALSE(hidden(b));
    EXPECT_FALSE(hidden(gone)) << "a free slot is not visited";
    // The same bit must follow a change on the object's side: 0x10 & 0x0F is 0, so the second
    // object is now hidden as well.
    objects[1]->setBitmask(0x10);
    sync();
    EXPECT_TRUE(hidden(b));
    // With every bit set the camera meets both objects' masks, which has to clear the bits set
    // before.
    host().setBitmask(0xFFFFFFFF);
    sync();
    EXPECT_FALSE(hidden(a));
    EXPECT_FALSE(hidden(b));
}

TEST_F(CameraTest, TilingFollowsTheFrustum) {
    ImpCamera& c = newCamera();
    host().setFrustum(Frustum{-1, 1, 1, -1, 1, 3, 0});
    const Tile row[] = {{0, 0, 160, 480}, {160, 0, 320, 480}, {320, 0, 480, 480}, {480, 0, 640, 480}};
    host().setTilingScenario(row, 4);
    sync();
    ASSERT_EQ(c.tileSet().splitPlaneCount(), 3);
    // Pixel 160 of 640 is a quarter of the width, and a quarter of the way from -1 to 1 is -0.5 at
    // z = 1.
    EXPECT_NEAR(planeDistance(c.tileSet().splitPlanes()[0], Vector3(-0.5f, 0, 1)), 0.0f, 1e-6f);
    // The split through pixel 160 follows an off-axis frustum to x/z = 0.
    host().setFrustum(Frustum{-0.5f, 1.5f, 1, -1, 1, 3, 0});
    sync();
    EXPECT_EQ(c.tileSet().tileCount(), 4);
    EXPECT_NEAR(planeDistance(c.tileSet().splitPlanes()[0], Vector3(0, 0, 1)), 0.0f, 1e-6f);
    // Tile 1 starts at pixel 160, past the first split, and ends before the other two, so only bit
    // 0 is set.
    EXPECT_EQ(c.tileSet().record(1).positiveMask, 1u);
    host().setTilingScenario(nullptr, 0);
    sync();
    EXPECT_EQ(c.tileSet().tileCount(), 0);
    // Clearing the tiles leaves the split planes of the last scenario in place, so the tile count
    // is what tells whether tiling is on.
    EXPECT_EQ(c.tileSet().splitPlaneCount(), 3);
}

TEST_F(CameraTest, CellsHoldTheCamerasInThem) {
    QZ::Camera* cam = QZ::Camera::create();
    QZ::Cell* a = QZ::Cell::create();
    QZ::Cell* b = QZ::Cell::create();
    cells = {a, b};
    cam->setCell(a);
    // Moving to b has to take the camera out of a, as a camera is in one cell at a time.
    cam->setCell(b);
    sync();
    EXPECT_FALSE(impCellOf(a)->hasCamera(cam));
    EXPECT_TRUE(impCellOf(b)->hasCamera(cam));
    EXPECT_EQ(HandleAccess::impCamera(cam)->getCell(), b);
    cam->release();
    sync();
    EXPECT_EQ(liveCount(kLiveCameras), 1u) << "the cell keeps a released camera";
    EXPECT_EQ(QZ::Library::getStatistic(QZ::LibraryDefs::STAT_LIVECAMERAS), 1.0f);
    // The test releases b itself, so b leaves the fixture's list first.
    cells = {a};
    b->release();
    sync();
    EXPECT_EQ(liveCount(kLiveCameras), 0u) << "destroying the cell destroys it";

    // Leaving the last cell while released by the host ends the camera there and then.
    QZ::Camera* other = QZ::Camera::create();
    other->setCell(a);
    // The handle stays usable after this only because the cell still holds the camera. The next
    // call drops that last reference, after which the pointer must not be used.
    other->release();
    other->setCell(nullptr);
    sync();
    EXPECT_EQ(liveCount(kLiveCameras), 0u);
}

TEST_F(CameraTest, HundredCamerasComeAndGoWithoutTrace) {
    QZ::Cell* cell = publicCell();
    // Both starting values are taken after the cell exists, so its own allocations do not count
    // against the cameras.
    const u32 live = liveCount(kLiveCameras);
    const u32 outstanding = g_allocCount.load() - g_freeCount.load();
    std::vector<QZ::Camera*> many;
    for (i32 i = 0; i < 100; ++i)
        many.push_back(QZ::Camera::create());
    // Read without a sync(): a camera counts as live once create() has returned.
    EXPECT_EQ(QZ::Library::getStatistic(QZ::LibraryDefs::STAT_LIVECAMERAS), f32(live + 100));
    const Tile halves[] = {{0, 0, 320, 480}, {320, 0, 640, 480}};
    for (QZ::Camera* c : many) {
        c->setFrustum(kPerspective);
        c->setTilingScenario(halves, 2);
        c->setCell(cell);
        // Released after setCell(), so the cell's reference keeps the pointers in many valid for
        // the second loop.
        c->release();
    }
    sync();
    EXPECT_EQ(liveCount(kLiveCameras), live + 100) << "the cell holds them";
    for (QZ::Camera* c : many)
        c->setCell(nullptr);
    sync();
    EXPECT_EQ(QZ::Library::getStatistic(QZ::LibraryDefs::STAT_LIVECAMERAS), f32(live));
    // Frustum planes, tiles and histories of all hundred cameras must be gone too, not just the
    // cameras.
    EXPECT_EQ(g_allocCount.load() - g_freeCount.load(), outstanding);
}

TEST_F(CameraTest, OperationsWithoutACaller) {
    ImpCamera& c = newCamera();
    host().setProperties(0x3);
    host().setFrustum(kPerspective);
    sync();
    AABB near;
    c.getNearRectBox(near);
    // The near rectangle is flat, spanning -1 to 1 in x and y at z = 1, so min and max share their
    // z.
    EXPECT_TRUE(near.min == Vector3(-1, -1, 1));
    EXPECT_TRUE(near.max == Vector3(1, 1, 1));
    EXPECT_FALSE(c.isValid()) << "in no cell";
    QZ::Cell* cell = publicCell();
    host().setCell(cell);
    sync();
    EXPECT_TRUE(c.isValid());

    // The viewport of the size words (1 x 1) cropped to itself leaves the frustum.
    EXPECT_TRUE(c.cropViewport());
    // The crop clears the full-viewport flag even though it takes nothing away from the frustum.
    EXPECT_FALSE(c.flags() & kCameraFullViewport);
    EXPECT_EQ(c.effectiveFrustum().left, -1.0f);
    EXPECT_EQ(c.effectiveFrustum().top, 1.0f);

    const Vector4 given[] = {{0, 1, 0, 0}, {0, -1, 0, 5}};
    c.setShadowPlanes(kPerspective, Matrix3x4::identity(), given, 2, Vector3(0, -1, 0));
    EXPECT_EQ(c.planes().space, kCellSpacePlanes);
    EXPECT_GT(c.planes().count, 0);
    // The last plane in the set is the first one given, y >= 0, and not the second, y <= 5.
    expectPlane(c.planes().planes[c.planes().count - 1], {0, 1, 0, 0});

    ImpCamera::setStatisticsRecording(true);
    c.recordStatistics();
    c.recordStatistics();
    EXPECT_EQ(c.statisticsSampleCount(), 2);
    // Sample indices start at 0, so 1 is the second sample; the one camera of this test is live in
    // it.
    EXPECT_EQ(c.statisticsSample(QZ::LibraryDefs::STAT_LIVECAMERAS, 1), 1.0f);
    // Turning recording on again, even while it is on, starts over with no samples.
    ImpCamera::setStatisticsRecording(true);
    EXPECT_EQ(c.statisticsSampleCount(), 0);
}

} // namespace
