// The end-to-end scenes: built through the public interface, mapped back from user
// pointers, and seen by the ground truth as a host would see them.
#include "kavroHarnessScene.hpp"

#include <gtest/gtest.h>

#include <algorithm>

namespace Kavro {
namespace {

using QZ::LibraryDefs;

TEST(HarnessScene, PutsEveryBoxIntoTheLibraryAndMapsItsUserPointerBack) {
    const std::vector<HarnessBox> boxes = harnessWallAndCrowd(200);
    for (LibraryDefs::MatrixFormat format : {LibraryDefs::ROW_MAJOR, LibraryDefs::COLUMN_MAJOR}) {
        QZ::Library::init(format, nullptr);
        {
            HarnessScene scene(boxes, format);
            QZ::Library::textCommand(nullptr, "finish_api_commands");
            EXPECT_EQ(QZ::Library::getStatistic(LibraryDefs::STAT_LIVEOBJECTS), double(boxes.size()));
            EXPECT_EQ(scene.indexOf(&boxes[7]), 7);
            EXPECT_EQ(scene.indexOf(&boxes.back()), int(boxes.size() - 1));
            EXPECT_EQ(scene.indexOf(reinterpret_cast<const char*>(&boxes[7]) + 1), -1);
            EXPECT_EQ(scene.indexOf(nullptr), -1);
        }
        QZ::Library::exit();
    }
    // Both layouts carry the same box.
    const Matrix4x4 rows = HarnessScene::hostMatrix(boxes[0], LibraryDefs::ROW_MAJOR);
    const Matrix4x4 columns = HarnessScene::hostMatrix(boxes[0], LibraryDefs::COLUMN_MAJOR);
    EXPECT_EQ(rowsOf(rows, LibraryDefs::ROW_MAJOR), rowsOf(columns, LibraryDefs::COLUMN_MAJOR));
    EXPECT_EQ(rowsOf(rows, LibraryDefs::ROW_MAJOR)[3], 0.0f);
    EXPECT_EQ(rowsOf(rows, LibraryDefs::ROW_MAJOR)[11], 10.0f);
}

TEST(HarnessScene, TheWallHidesTheCrowdFromBehindItAndTheCityHidesMostOfItself) {
    // The library's perspective (near 0.5, far 500, 90 degrees) from an eye at (0, 1, 0)
    // looking along +z, or from a city street.
    const float n = 0.5f, f = 500.0f;
    const SoftwareRasteriser::ClipMatrix projection{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, (f + n) / (f - n),
                                                    -2 * n * f / (f - n), 0, 0, 1, 0};
    auto fromEye = [&](Vector3 eye) {
        const SoftwareRasteriser::ClipMatrix cellToCamera{1, 0, 0, -eye.x, 0, 1, 0, -eye.y, 0, 0, 1, -eye.z, 0, 0, 0, 1};
        return multiply(projection, cellToCamera);
    };
    SoftwareRasteriser raster;
    raster.setClipMatrix(fromEye(Vector3(0, 1, 0)));
    const std::vector<uint8_t> wall = trulyVisible(raster, harnessWallAndCrowd(200));
    EXPECT_EQ(wall[0], 1);
    EXPECT_EQ(std::count(wall.begin(), wall.end(), 1), 1);

    raster.setClipMatrix(fromEye(Vector3(5, 1.7f, 5)));
    const std::vector<HarnessBox> city = harnessCity(8, 1);
    const std::vector<uint8_t> street = trulyVisible(raster, city);
    const long seen = std::count(street.begin(), street.end(), 1);
    EXPECT_GT(seen, 5);
    EXPECT_LT(seen, long(city.size()) / 4);
}

} // namespace
} // namespace Kavro
