// A host that exercises the library's life cycle: initialises the library, runs a burst
// of finish barriers through the text command, builds a cell of objects that move over a
// few frames, releases everything, shuts the library down, and prints what it measured.
// Repeats the cycle to show that the library restarts cleanly.
#include <kavro.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

using namespace Kavro;
using namespace Kavro::QZ;
using Clock = std::chrono::steady_clock;

double microseconds(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::micro>(b - a).count();
}

LibraryDefs::MatrixFormat g_format = LibraryDefs::ROW_MAJOR;

// A translation in the host's own layout: the translation in the last column for
// ROW_MAJOR, in the last row for COLUMN_MAJOR.
Matrix4x4 translation(float x, float y, float z) {
    Matrix4x4 m;
    for (int i = 0; i < 16; ++i)
        m.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
    const bool columnMajor = g_format == LibraryDefs::COLUMN_MAJOR;
    m.m[columnMajor ? 12 : 3] = x;
    m.m[columnMajor ? 13 : 7] = y;
    m.m[columnMajor ? 14 : 11] = z;
    return m;
}

void printStatistics(const char* when) {
    const LibraryDefs::Statistic shown[] = {LibraryDefs::STAT_LIVECELLS, LibraryDefs::STAT_LIVEMODELS,
                                            LibraryDefs::STAT_LIVEOBJECTS, LibraryDefs::STAT_LIVENODES,
                                            LibraryDefs::STAT_LIVEINSTANCES, LibraryDefs::STAT_MEMORYUSED};
    std::printf("  %-22s", when);
    for (LibraryDefs::Statistic s : shown)
        std::printf(" %s=%.0f", Library::getStatisticName(s), Library::getStatistic(s));
    std::printf("\n");
}

// A grid of boxes in one cell, a camera in it, and frames in which one object in a hundred
// moves; the scene store refits the cell's database at every request.
void runScene() {
    constexpr int kSide = 40;
    constexpr int kFrames = 60;
    Cell* cell = Cell::create();
    OBBModel* model = OBBModel::create(Vector3(-0.5f, -0.5f, -0.5f), Vector3(0.5f, 0.5f, 0.5f));
    std::vector<Object*> objects;
    for (int x = 0; x < kSide; ++x)
        for (int z = 0; z < kSide; ++z) {
            Object* object = Object::create(model);
            object->setObjectToCellMatrix(translation(float(x) * 3.0f, 0.0f, float(z) * 3.0f));
            object->setCell(cell);
            objects.push_back(object);
        }
    Camera* camera = Camera::create();
    camera->setCell(cell);

    Clock::time_point start = Clock::now();
    for (int frame = 0; frame < kFrames; ++frame) {
        for (size_t i = size_t(frame) % 100; i < objects.size(); i += 100)
            objects[i]->setObjectToCellMatrix(translation(float(i % kSide) * 3.0f + 0.1f * float(frame), 0.0f,
                                                          float(i / kSide) * 3.0f));
        camera->resolveVisibility();
        camera->processVisibility(nullptr);
    }
    Library::textCommand(nullptr, "finish_api_commands");
    Clock::time_point done = Clock::now();
    std::printf("  %zu objects, %d frames with 1%% moving: %.1f us per frame\n", objects.size(), kFrames,
                microseconds(start, done) / kFrames);
    printStatistics("scene built:");

    camera->release();
    for (Object* object : objects)
        object->release();
    model->release();
    cell->release();
    Library::textCommand(nullptr, "finish_api_commands");
    printStatistics("scene released:");
}

} // namespace

int main() {
    constexpr int kCycles = 3;
    constexpr int kBarriers = 10000;
    std::printf("%s\n", Library::getInfoString(LibraryDefs::INFO_VERSION));

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        g_format = cycle % 2 ? LibraryDefs::COLUMN_MAJOR : LibraryDefs::ROW_MAJOR;
        Clock::time_point start = Clock::now();
        Library::init(g_format, nullptr);
        Clock::time_point initialised = Clock::now();

        double fastest = 1e30;
        for (int i = 0; i < kBarriers; ++i) {
            Clock::time_point before = Clock::now();
            Library::textCommand(nullptr, "finish_api_commands");
            fastest = std::min(fastest, microseconds(before, Clock::now()));
        }
        Clock::time_point barriersDone = Clock::now();
        std::printf("cycle %d: init %.1f us, %d barriers: mean round trip %.2f us (fastest %.2f us)\n", cycle + 1,
                    microseconds(start, initialised), kBarriers, microseconds(initialised, barriersDone) / kBarriers,
                    fastest);
        runScene();

        Clock::time_point exiting = Clock::now();
        Library::exit();
        std::printf("  exit %.1f us\n", microseconds(exiting, Clock::now()));
    }
    return 0;
}
