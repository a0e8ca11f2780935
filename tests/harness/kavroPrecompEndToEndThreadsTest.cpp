// Two rooms joined by a door, through the public interface against the software-rasteriser
// host, with the cell's data used alone and as a filter before occlusion queries: no
// object that owns pixels of the ID buffer may go unreported.
#include "kavroHarnessCamera.hpp"
#include "kavroHarnessScene.hpp"
#include "kavroRandom.hpp"
#include "kavroRasterCommander.hpp"
#include "kavroTomeScenes.hpp"
#include "kavroTomeValidator.hpp"
#include "kavroWatchdog.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace {

using namespace Kavro;
using QZ::LibraryDefs;
using Test::WorldBox;

// The world runs from 0 to these sizes: kSize along x and z, kHeight along y, which is up. The
// wall plane at kWallX halves it, so each room is 50 by 100.
constexpr f32 kSize = 100.0f;
constexpr f32 kHeight = 20.0f;
constexpr f32 kWallX = 50.0f;
// The door through the wall: y in [0, 6], z in [45, 55].
const WorldBox kDoor{{kWallX, 0.0f, 45.0f}, {kWallX, 6.0f, 55.0f}};

struct Rooms {
    std::vector<HarnessBox> boxes;
    // One entry for each box at the same index, so both vectors must grow together.
    std::vector<u32> ids;  // 0 for the wall pieces, which the data does not know
    Test::TomeBytes tome;
};

HarnessBox between(Vector3 min, Vector3 max) {
    // Turns two corners into centre and half extents: x from 49.5 to 50.5 gives centre 50 and half
    // 0.5. If min exceeded max on an axis, the half extent would be negative.
    return axisAlignedBox(Vector3((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f, (min.z + max.z) * 0.5f),
                          Vector3((max.x - min.x) * 0.5f, (max.y - min.y) * 0.5f, (max.z - min.z) * 0.5f));
}

// The wall (three pieces around the door) and small boxes scattered in both rooms; the
// data: two cells split at the wall, a portal each way through the door, each cell
// listing the boxes in it, every row seeing every box.
Rooms makeRooms(int perRoom, u32 seed) {
    Rooms rooms;
    const f32 t = 0.5f;
    // The pieces leave the door open: z 0 to 45 and z 55 to 100 at full height, then y 6 to 20
    // above the opening. They come first, so data object k is box k + 3.
    rooms.boxes = {between({kWallX - t, 0, 0}, {kWallX + t, kHeight, kDoor.min.z}),
                   between({kWallX - t, 0, kDoor.max.z}, {kWallX + t, kHeight, kSize}),
                   between({kWallX - t, kDoor.max.y, kDoor.min.z}, {kWallX + t, kHeight, kDoor.max.z})};
    rooms.ids = {0, 0, 0};
    Test::TomeWorld world;
    world.bounds = WorldBox{{0, 0, 0}, {kSize, kHeight, kSize}};
    Test::WorldTile tile;
    tile.tree.codes = {0, 3, 3};
    tile.cells.resize(2);
    tile.cells[0].box = WorldBox{{0, 0, 0}, {kWallX, kHeight, kSize}};
    tile.cells[1].box = WorldBox{{kWallX, 0, 0}, {kSize, kHeight, kSize}};
    Test::addPortalPair(tile, 0, 0, 1, 0, kWallX, WorldBox{{0, kDoor.min.y, kDoor.min.z}, {kSize, kDoor.max.y, kDoor.max.z}});
    tile.clusterFirstCell = {0};
    tile.pvsFlags = 1;
    tile.leafGroup = {0, 1};
    Random random;
    random.seed(seed);
    std::vector<u32> all;
    for (int i = 0; i < 2 * perRoom; ++i) {
        const int room = i % 2;
        // The margins keep boxes off the wall. With nextFloat() between 0 and 1, a centre in room
        // 0 reaches x 47 and a half width 1.3, so a box ends by 48.3, short of the wall's face at
        // 49.5. Each box therefore lies in one cell only.
        const f32 x = room == 0 ? 3.0f + 44.0f * random.nextFloat() : 53.0f + 44.0f * random.nextFloat();
        const Vector3 centre(x, 0.5f + 4.0f * random.nextFloat(), 3.0f + 94.0f * random.nextFloat());
        const Vector3 half(0.3f + random.nextFloat(), 0.5f, 0.3f + random.nextFloat());
        rooms.boxes.push_back(axisAlignedBox(centre, half));
        const u32 object = u32(world.objects.size());
        // Ids start at 3000, so none can equal the 0 that marks a wall piece.
        rooms.ids.push_back(3000 + object);
        world.objects.push_back({3000 + object,
                                 {centre.x - half.x, centre.y - half.y, centre.z - half.z},
                                 {centre.x + half.x, centre.y + half.y, centre.z + half.z}});
        tile.cells[room].objects.push_back(object);
        all.push_back(object);
    }
    tile.rowObjects = {all, all};
    world.tiles.push_back(tile);
    world.clusters = {{{}, all}};
    rooms.tome = Test::buildTome(world);
    return rooms;
}

// Walking room 0 and turning, now and then facing the door.
void pose(int frame, Vector3& eye, Vector3& forward) {
    // Frame 0 puts the eye at (43, 1.7, 50), looking along +x through the door. x stays within 18
    // of 25, so the eye never gets past 43 and remains in room 0. The unequal factors keep
    // position and direction from repeating in step.
    const f32 a = f32(frame) * 0.05f;
    eye = Vector3(25.0f + 18.0f * std::cos(a * 0.7f), 1.7f, 50.0f + 40.0f * std::sin(a * 0.4f));
    forward = Vector3(std::cos(a * 1.9f), -0.05f, std::sin(a * 1.9f));
}

#ifdef KAVRO_ENABLE_ASSERTS
// At 0.095 radians a frame, 30 frames still turn the view by about 2.8 radians, against 9.4 for
// 100 frames.
constexpr int kFrames = 30;
#else
constexpr int kFrames = 100;
#endif

TEST(PrecompEndToEndThreads, NoVisibleObjectIsMissedWithTheDataAloneOrAsAFilter) {
    Rooms rooms = makeRooms(150, 11);
    ASSERT_EQ(Runtime::validateTomeStructure(rooms.tome.tome()), Runtime::TOME_OK);
    struct Run {
        u32 properties;
        const char* what;
    };
    const Run runs[] = {{0x3 | 0x100, "portals as a filter"},
                        {0x3 | 0x10, "PVS as a filter"},
                        {0x3 | 0x400, "portals alone"},
                        {0x3, "occlusion alone"}};
    for (const Run& run : runs) {
        SCOPED_TRACE(run.what);
        QZ::Library::init(LibraryDefs::ROW_MAJOR, nullptr);
        // Zeroes the counters so that the culling figure read after the flight belongs to this run
        // alone.
        QZ::Library::resetStatistics();
        int falseNegatives = 0;
        std::string firstMiss;
        {
            // These live in an inner block so that they are destroyed before Library::exit().
            HarnessGraphicsServices services;
            HarnessScene scene(rooms.boxes, LibraryDefs::ROW_MAJOR);
            for (size_t i = 0; i < rooms.ids.size(); ++i)
                if (rooms.ids[i])
                    scene.objects()[i]->setTomeID(rooms.ids[i]);
            scene.cell()->setTome(rooms.tome.tome());
            RasterCommander host(services, rooms.boxes, LibraryDefs::ROW_MAJOR, AnswerPolicy::AtOnce);
            QZ::Camera* camera = QZ::Camera::create();
            camera->setProperties(run.properties);
            camera->setFrustum(harnessFrustum(0.7f, 0.5f, 1000.0f));
            camera->setCell(scene.cell());
            for (int frame = 0; frame < kFrames; ++frame) {
                // Built anew in each pass, so the 20 seconds limit one frame and not the whole
                // flight.
                KavroTest::Watchdog watchdog("one frame in two rooms", std::chrono::seconds(20));
                Vector3 eye, forward;
                pose(frame, eye, forward);
                camera->setCameraToCellMatrix(harnessCameraToCell(eye, forward, LibraryDefs::ROW_MAJOR));
                camera->resolveVisibility();
                camera->processVisibility(&host);
                // The host learns what was reported during processVisibility(), so its misses are
                // read after that call and before the next frame.
                const std::vector<int> missed = host.falseNegatives();
                if (!missed.empty() && firstMiss.empty())
                    firstMiss = "frame " + std::to_string(frame) + " box " + std::to_string(missed[0]);
                falseNegatives += int(missed.size());
            }
            camera->setCell(nullptr);
            camera->release();
            scene.cell()->setTome(nullptr);
        }
        // The mask matches the two portal runs, 0x100 and 0x400. Both rows list every box, so the
        // PVS run is not required to cull.
        if (run.properties & 0x500) {
            EXPECT_GT(QZ::Library::getStatistic(LibraryDefs::STAT_OBSPRECOMPCULLED), 0.0f) << "the data culled nothing";
        }
        QZ::Library::exit();
        EXPECT_EQ(falseNegatives, 0) << firstMiss;
    }
}

} // namespace
