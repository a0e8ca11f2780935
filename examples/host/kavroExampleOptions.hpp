// The example host's command line.
#pragma once

#include <string>

namespace KavroExample {

struct Options {
    int frames = 240;
    int width = 640;
    int height = 360;
    int objects = 6000;
    std::string output = "kavro-example-output";
    // Cull with the frustum only, for comparison with occlusion culling.
    bool frustumOnly = false;
};

// Fills options from the arguments; false with a message for anything it cannot use.
bool parseOptions(int argc, char** argv, Options& options, std::string& message);

const char* usage();

} // namespace KavroExample
