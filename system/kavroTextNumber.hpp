// Numbers read from the start of a text as strtof and strtol read them in the "C" locale,
// whatever locale the host has set. Out-of-range values saturate instead of being undefined.
#pragma once

#include "kavroDefs.hpp"

namespace Kavro::System {

// The floating-point number after any leading white space; a value beyond the float range
// gives an infinity of its sign. Returns false, leaving value alone, when no number is there.
bool readFloat(const char* text, f32& value);
// The decimal integer after any leading white space, saturated to the i32 range. Returns
// false, leaving value alone, when no number is there.
bool readInt(const char* text, i32& value);

} // namespace Kavro::System
