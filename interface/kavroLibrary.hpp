// Library-wide statics: start-up and shut-down of the library, and text commands.
#pragma once

#include "kavroLibraryDefs.hpp"

namespace Kavro::QZ {

class Commander;

class KAVRO_API Library {
public:
    // Builds the command path and starts the API worker; does nothing while initialised.
    static void init(LibraryDefs::MatrixFormat format, LibraryDefs::SystemServices* services);
    // Stops the API worker and returns every resource to the host services.
    static void exit();
    // Runs the platform's one-time thread hook when both middle arguments are non-zero.
    static void initThreads(void* arg0, int arg1, int* arg2, int arg3);
    // Runs one text command. "finish_api_commands" returns once every earlier call has
    // been applied. The commander is not used. Returns 0.
    static int textCommand(Commander* commander, const char* text);

    Library() = delete;
};

} // namespace Kavro::QZ
