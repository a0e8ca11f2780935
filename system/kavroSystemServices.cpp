// The built-in host services and the bodies of the exported service interfaces.
#include "kavroLibraryDefs.hpp"
#include "kavroMemory.hpp"

#include <cstdio>
#include <cstdlib>

namespace Kavro::QZ {

LibraryDefs::SystemServices::~SystemServices() = default;
void LibraryDefs::SystemServices::error(const char* message) { std::printf("%s", message); }
void* LibraryDefs::SystemServices::allocateMemory(unsigned int bytes) { return std::malloc(bytes); }
void LibraryDefs::SystemServices::releaseMemory(void* block) { std::free(block); }
void LibraryDefs::SystemServices::namedCounter(float, char*) {}
void LibraryDefs::SystemServices::beginNamedEvent(int, const char*) {}
void LibraryDefs::SystemServices::endNamedEvent(int) {}

LibraryDefs::GraphicsServices::~GraphicsServices() = default;
// Bodies of the pure operations; never called by the library.
void* LibraryDefs::GraphicsServices::allocateQueryObject() { return nullptr; }
void LibraryDefs::GraphicsServices::releaseQueryObject(void*) {}

} // namespace Kavro::QZ

namespace Kavro::System {

void setSystemServices(SystemServices* services) {
    g_systemServices = services ? services : &g_defaultSystemServices;
}

} // namespace Kavro::System
