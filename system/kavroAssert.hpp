// Internal invariants and the one fail-stop path. KAVRO_ASSERT checks a condition that
// only a fault of the library itself can break; it is active in debug and sanitizer
// builds (KAVRO_ENABLE_ASSERTS) and compiles to nothing otherwise, without evaluating its
// condition. Host input is checked where it enters and only asserted after that.
#pragma once

namespace Kavro {

// Reports what through reportError (to SystemServices::error), then ends the process:
// for a state the library cannot continue from.
[[noreturn]] void failStop(const char* what, const char* file, int line, const char* message);

} // namespace Kavro

#if defined(KAVRO_ENABLE_ASSERTS)
#define KAVRO_ASSERT(condition)                                                                                       \
    do {                                                                                                              \
        if (!(condition))                                                                                             \
            ::Kavro::failStop("Assertion failed", __FILE__, __LINE__, #condition);                                    \
    } while (false)
#else
#define KAVRO_ASSERT(condition)                                                                                       \
    do {                                                                                                              \
        (void)sizeof(!(condition));                                                                                   \
    } while (false)
#endif
