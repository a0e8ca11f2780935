/*
 * Wraps the C library's parsers so that a host locale with a decimal comma cannot change how "1.5"
 * reads.
 */
#include "kavroTextNumber.hpp"

#include <clocale>
#include <cstdlib>
#include <limits>
#include <locale.h>

namespace Kavro::System {

namespace {

// The "C" locale object; glibc hands out a static one, so nothing is allocated.
locale_t cLocale() {
    // Made once, on the first call, and kept for the life of the process; if it is null, the
    // readers fall back on the host's locale.
    static const locale_t locale = newlocale(LC_ALL_MASK, "C", locale_t(0));
    return locale;
}

} // namespace

bool readFloat(const char* text, f32& value) {
    char* end = nullptr;
    locale_t locale = cLocale();
    f32 result = locale ? strtof_l(text, &end, locale) : std::strtof(text, &end);
    if (end == text)
        return false;
    value = result;
    return true;
}

bool readInt(const char* text, i32& value) {
    char* end = nullptr;
    locale_t locale = cLocale();
    long result = locale ? strtol_l(text, &end, 10, locale) : std::strtol(text, &end, 10);
    if (end == text)
        return false;
    constexpr long kMin = std::numeric_limits<i32>::min();
    constexpr long kMax = std::numeric_limits<i32>::max();
    // Clamped while still a long, which may be wider than i32: 3000000000 becomes 2147483647.
    value = static_cast<i32>(result < kMin ? kMin : result > kMax ? kMax : result);
    return true;
}

} // namespace Kavro::System
