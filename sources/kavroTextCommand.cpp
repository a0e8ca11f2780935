// Library::textCommand: the small command language of the host.
#include "kavroLibrary.hpp"
#include "kavroWrapper.hpp"

#include <cstring>

namespace Kavro::QZ {

int Library::textCommand(Commander*, const char* text) {
    System::MutexGuard guard(libraryLock());
    if (text && std::strcmp(text, "finish_api_commands") == 0)
        finishAPICommands();
    return 0;
}

} // namespace Kavro::QZ
