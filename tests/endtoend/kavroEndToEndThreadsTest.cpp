// The library run through its public interface by the software-rasteriser host, one
// request a frame under a watchdog.
#include "kavroHarnessCamera.hpp"
#include "kavroHarnessScene.hpp"
#include "kavroRasterCommander.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

namespace {

using namespace Kavro;
using QZ::LibraryDefs;

TEST(EndToEndThreads, AnEmptyCellGivesFrameBeginViewerAndFrameEndEveryFrame) {
    for (LibraryDefs::MatrixFormat format : {LibraryDefs::ROW_MAJOR, LibraryDefs::COLUMN_MAJOR}) {
        SCOPED_TRACE(int(format));
        // Each format gets its own init and exit, so the second pass starts from a fresh library.
        QZ::Library::init(format, nullptr);
        const std::vector<HarnessBox> boxes;
        {
            // These objects live in an inner scope so that they are destroyed before
            // Library::exit() runs.
            HarnessScene scene(boxes, format);
            HarnessGraphicsServices services;
            RasterCommander host(services, boxes, format);
            QZ::Camera* camera = QZ::Camera::create();
            camera->setCell(scene.cell());
            camera->setProperties(0x3);
            camera->setFrustum(harnessFrustum(0.7f, 0.5f, 500.0f));
            for (int frame = 0; frame < 100; ++frame) {
                // Created anew in each pass, so the ten seconds apply to one frame and not to all
                // hundred.
                KavroTest::Watchdog watchdog("an empty-cell frame", std::chrono::seconds(10));
                camera->setCameraToCellMatrix(
                    harnessCameraToCell(Vector3(float(frame), 2.0f, 0.0f), Vector3(0.0f, 0.0f, 1.0f), format));
                camera->resolveVisibility();
                // Emptied before each frame, so the comparison below sees the codes of this frame
                // alone, in order.
                host.clearCodes();
                camera->processVisibility(&host);
                ASSERT_EQ(host.codes(), (std::vector<int>{0, 2, 1})) << "frame " << frame;
            }
            // Without objects there is nothing to query, so the count is still 0 after all the
            // frames.
            EXPECT_EQ(QZ::Library::getStatistic(LibraryDefs::STAT_OCCLUSIONQUERIESISSUED), 0.0);
            camera->release();
        }
        QZ::Library::exit();
    }
}

} // namespace
