// Whole frames through the public interface: a camera set up by the host, its requests
// resolved and processed through a Commander, in both matrix formats. Each frame begins
// with 0 and 2 and ends with 1, and the viewer hands back what the host set.
#include "kavroFakeCommander.hpp"
#include "kavroWatchdog.hpp"

#include "kavro.hpp"

#include <gtest/gtest.h>

using namespace Kavro;
using namespace Kavro::QZ;
using KavroTest::FakeCommander;
using KavroTest::FakeGraphicsServices;

namespace {

// A host matrix in the given format from rows with the translation in column 3.
Matrix4x4 hostMatrix(const f32 (&rows)[16], bool columnMajor) {
    Matrix4x4 m;
    for (u32 r = 0; r < 4; ++r)
        for (u32 c = 0; c < 4; ++c)
            m.m[columnMajor ? c * 4 + r : r * 4 + c] = rows[r * 4 + c];
    return m;
}

f32 at(const Matrix4x4& m, u32 row, u32 column, bool columnMajor) {
    return columnMajor ? m.m[column * 4 + row] : m.m[row * 4 + column];
}

TEST(CommanderFrames, FramesThroughTheInterfaceInBothFormats) {
    KavroTest::Watchdog watchdog("frames through a Commander", std::chrono::seconds(60));
    // A rotation of 90 degrees about y and a translation.
    const f32 cameraToCell[16] = {0, 0, 1, 5, 0, 1, 0, -2, -1, 0, 0, 7, 0, 0, 0, 1};
    for (LibraryDefs::MatrixFormat format : {LibraryDefs::ROW_MAJOR, LibraryDefs::COLUMN_MAJOR}) {
        const bool columnMajor = format == LibraryDefs::COLUMN_MAJOR;
        SCOPED_TRACE(columnMajor ? "column major" : "row major");
        Library::init(format, nullptr);
        {
            FakeGraphicsServices services(100);
            FakeCommander host(&services);
            Cell* cell = Cell::create();
            Camera* camera = Camera::create();
            ASSERT_NE(camera, nullptr);
            Frustum frustum;
            frustum.left = -1;
            frustum.right = 1;
            frustum.top = 1;
            frustum.bottom = -1;
            frustum.near = 1;
            frustum.far = 3;
            camera->setFrustum(frustum);
            camera->setCameraToCellMatrix(hostMatrix(cameraToCell, columnMajor));
            camera->setProperties(0x3);
            camera->setCell(cell);
            for (int frame = 0; frame < 3; ++frame) {
                SCOPED_TRACE(frame);
                host.codes.clear();
                camera->resolveVisibility();
                camera->processVisibility(&host);
                ASSERT_GE(host.codes.size(), 3u);
                EXPECT_EQ(host.codes[0], 0);
                EXPECT_EQ(host.codes[1], 2);
                EXPECT_EQ(host.codes.back(), 1);
                ASSERT_NE(host.viewer, nullptr);
            }
            const Commander::Viewer& viewer = *host.viewer;
            Matrix4x4 toCell, toCamera, projection;
            viewer.getCameraToWorldMatrix(toCell);
            viewer.getCellToCameraMatrix(toCamera);
            for (u32 i = 0; i < 16; ++i)
                EXPECT_EQ(at(toCell, i / 4, i % 4, columnMajor), cameraToCell[i]) << i;
            // Cell-to-camera after camera-to-cell is the identity.
            for (u32 r = 0; r < 4; ++r)
                for (u32 c = 0; c < 4; ++c) {
                    f32 sum = 0;
                    for (u32 k = 0; k < 4; ++k)
                        sum += at(toCamera, r, k, columnMajor) * at(toCell, k, c, columnMajor);
                    EXPECT_NEAR(sum, r == c ? 1.0f : 0.0f, 1e-6f) << r << c;
                }
            // Depth 0 at near 1 and 1 at far 3, mirrored.
            viewer.getProjectionMatrix(projection, Commander::Viewer::DEPTH_ZERO_TO_ONE_MIRRORED);
            const f32 row2[4] = {0, 0, -1.5f, -1.5f};
            for (u32 c = 0; c < 4; ++c)
                EXPECT_FLOAT_EQ(at(projection, 2, c, columnMajor), row2[c]) << c;
            EXPECT_FLOAT_EQ(at(projection, 3, 2, columnMajor), -1.0f);
            Frustum back;
            viewer.getFrustum(back);
            EXPECT_EQ(back.far, 3.0f);
            EXPECT_EQ(back.type, 0);

            camera->setCell(nullptr);
            camera->release();
            cell->release();
            Library::textCommand(nullptr, "finish_api_commands");
            EXPECT_EQ(Library::getStatistic(LibraryDefs::STAT_LIVECAMERAS), 0.0f);
        }
        Library::exit();
    }
}

} // namespace
