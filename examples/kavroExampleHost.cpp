// A small host: initialises the library and shuts it down.
#include <kavro.hpp>

#include <cstdio>

int main() {
    using namespace Kavro::QZ;
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    Library::exit();
    std::printf("Kavro example host: init and exit done\n");
    return 0;
}
