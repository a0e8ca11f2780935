// The smallest host: starts the library, builds a cell with a few objects and a camera,
// waits until the library has applied every call, checks the live counts, releases
// everything and shuts down. The install check builds it against the installed package.
#include <kavro.hpp>

#include <cstdio>

using namespace Kavro;
using namespace Kavro::QZ;

int main() {
    constexpr int kObjects = 10;
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    std::printf("%s\n", Library::getInfoString(LibraryDefs::INFO_VERSION));

    Cell* cell = Cell::create();
    OBBModel* model = OBBModel::create(Vector3(-1.0f, -1.0f, -1.0f), Vector3(1.0f, 1.0f, 1.0f));
    Object* objects[kObjects];
    for (Object*& object : objects) {
        object = Object::create(model);
        object->setCell(cell);
    }
    Camera* camera = Camera::create();
    camera->setCell(cell);
    Library::textCommand(nullptr, "finish_api_commands");
    const double live = Library::getStatistic(LibraryDefs::STAT_LIVEOBJECTS);

    camera->release();
    for (Object* object : objects)
        object->release();
    model->release();
    cell->release();
    Library::exit();

    std::printf("live objects: %.0f\n", live);
    return live == kObjects ? 0 : 1;
}
