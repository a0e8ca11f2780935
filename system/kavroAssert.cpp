// The fail-stop path.
#include "kavroAssert.hpp"

#include "kavroMemory.hpp"

#include <cstdlib>

namespace Kavro {

// Reports first, because std::abort ends the process without running destructors or exit handlers.
void failStop(const char* what, const char* file, int line, const char* message) {
    reportError(what, file, line, message);
    std::abort();
}

} // namespace Kavro
