// Library-wide statics: start-up and shut-down of the library, text commands, information
// strings, statistics and the library flags.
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

    // "Kavro 3.0.12", a one-line notice, or the build date and time ("Mmm dd yyyy hh:mm:ss");
    // the empty string for other values.
    static const char* getInfoString(LibraryDefs::InfoString which);
    // "STAT_FIRST" to "STAT_TIMER_MAX"; the empty string out of range.
    static const char* getStatisticName(LibraryDefs::Statistic statistic);
    // The statistic's current value; 0 out of range. Takes no lock.
    static float getStatistic(LibraryDefs::Statistic statistic);
    static void resetStatistics();
    // Always 0.
    static int getEventCount();
    // Only FLAGS_DEBUG_DRAWING holds bits: other types read 0 and ignore changes.
    static unsigned int getFlags(LibraryDefs::FlagType type);
    static void setFlags(LibraryDefs::FlagType type, unsigned int bits);
    static void clearFlags(LibraryDefs::FlagType type, unsigned int bits);

    Library() = delete;
};

} // namespace Kavro::QZ
