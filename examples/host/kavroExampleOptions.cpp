/*
 * Turns the command line into an Options record, or into a message for the user. parseOptions
 * walks the arguments once and stops at the first it cannot use; options set before that point
 * keep their new values. parseInt checks the numeric ones, and usage supplies the text for both a
 * help request and an unknown option.
 */
#include "kavroExampleOptions.hpp"

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace KavroExample {

namespace {

// Accepts only a whole decimal number from low to high and leaves out untouched on failure. With
// low 1, "12x" fails because end stops at the x, "" because no digit was read, and "0" on the
// range.
bool parseInt(const char* text, int low, int high, int& out) {
    char* end = nullptr;
    // strtol sets errno on overflow but does not clear it, so an older error would reject a good
    // number.
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != '\0' || value < low || value > high)
        return false;
    out = int(value);
    return true;
}

} // namespace

// Ranges and defaults are typed out here, so they must follow the table in parseOptions and the
// initialisers in Options.
const char* usage() {
    return "usage: kavroExampleHost [--frames N] [--width W] [--height H] [--objects N]\n"
           "                        [--output DIR] [--frustum-only]\n"
           "  --frames N      frames to fly (1 to 100000, default 240)\n"
           "  --width W       picture width (16 to 4096, default 640)\n"
           "  --height H      picture height (16 to 4096, default 360)\n"
           "  --objects N     objects in the city (1 to 1000000, default 6000)\n"
           "  --output DIR    folder for the pictures and the table (default kavro-example-output)\n"
           "  --frustum-only  cull with the frustum only, without occlusion queries\n";
}

bool parseOptions(int argc, char** argv, Options& options, std::string& message) {
    struct Numeric {
        const char* name;
        int low, high;
        int* value;
    };
    const Numeric numeric[] = {{"--frames", 1, 100000, &options.frames},
                               {"--width", 16, 4096, &options.width},
                               {"--height", 16, 4096, &options.height},
                               {"--objects", 1, 1000000, &options.objects}};
    for (int i = 1; i < argc; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--frustum-only") == 0) {
            options.frustumOnly = true;
            continue;
        }
        if (std::strcmp(arg, "--help") == 0) {
            message = usage();
            return false;
        }
        const bool takesValue = i + 1 < argc;
        if (std::strcmp(arg, "--output") == 0 && takesValue) {
            options.output = argv[++i];
            if (options.output.empty()) {
                message = "--output needs a folder";
                return false;
            }
            continue;
        }
        bool known = false;
        for (const Numeric& n : numeric)
            if (std::strcmp(arg, n.name) == 0) {
                known = true;
                // The ++i runs only when a value exists, and steps the outer loop past it.
                if (!takesValue || !parseInt(argv[++i], n.low, n.high, *n.value)) {
                    message = std::string(n.name) + " needs a whole number from " + std::to_string(n.low) + " to " +
                              std::to_string(n.high);
                    return false;
                }
            }
        if (!known) {
            message = std::string("unknown option ") + arg + "\n" + usage();
            return false;
        }
    }
    return true;
}

} // namespace KavroExample
