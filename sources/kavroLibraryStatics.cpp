// The Library statics besides the lifecycle and the text commands: information strings,
// statistics, the event count and the library flags.
#include "kavroLibrary.hpp"
#include "kavroLibrarySettings.hpp"
#include "kavroStatistics.hpp"
#include "kavroWrapper.hpp"

#include <cstdio>

namespace Kavro::QZ {

namespace {

// The build gives the version, from the project's one statement of it.
constexpr int kVersionMajor = KAVRO_VERSION_MAJOR;
constexpr int kVersionMinor = KAVRO_VERSION_MINOR;
constexpr int kVersionPatch = KAVRO_VERSION_PATCH;
constexpr size_t kVersionBufferSize = 64;

constexpr char kNotice[] = "Kavro run-time visibility library";
// Month abbreviation, day padded to two characters, year, then hours:minutes:seconds.
constexpr char kBuildTime[] = __DATE__ " " __TIME__;

// The version text, formatted once: every caller gets the same buffer, and no later call
// writes to it while another thread reads it.
const char* versionText() {
    static const struct VersionBuffer {
        char text[kVersionBufferSize];
        VersionBuffer() {
            std::snprintf(text, sizeof(text), "Kavro %d.%d.%d", kVersionMajor, kVersionMinor, kVersionPatch);
        }
    } buffer;
    return buffer.text;
}

bool holdsFlags(LibraryDefs::FlagType type) { return type == LibraryDefs::FLAGS_DEBUG_DRAWING; }

constexpr auto kRelaxed = std::memory_order_relaxed;

} // namespace

const char* Library::getInfoString(LibraryDefs::InfoString which) {
    System::MutexGuard guard(libraryLock());
    switch (which) {
    case LibraryDefs::INFO_VERSION:
        return versionText();
    case LibraryDefs::INFO_NOTICE:
        return kNotice;
    case LibraryDefs::INFO_BUILD_TIME:
        return kBuildTime;
    }
    return "";
}

const char* Library::getStatisticName(LibraryDefs::Statistic statistic) {
    return statisticName(static_cast<u32>(statistic));
}

float Library::getStatistic(LibraryDefs::Statistic statistic) { return readStatistic(static_cast<u32>(statistic)); }

void Library::resetStatistics() { g_statistics.reset(); }

int Library::getEventCount() { return 0; }

unsigned int Library::getFlags(LibraryDefs::FlagType type) {
    System::MutexGuard guard(libraryLock());
    return holdsFlags(type) ? g_libraryFlags.load(kRelaxed) : 0;
}

void Library::setFlags(LibraryDefs::FlagType type, unsigned int bits) {
    System::MutexGuard guard(libraryLock());
    if (holdsFlags(type))
        g_libraryFlags.fetch_or(bits, kRelaxed);
}

void Library::clearFlags(LibraryDefs::FlagType type, unsigned int bits) {
    System::MutexGuard guard(libraryLock());
    if (holdsFlags(type))
        g_libraryFlags.fetch_and(~bits, kRelaxed);
}

} // namespace Kavro::QZ
