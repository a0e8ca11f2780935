// The camera's flight: a loop along the streets around the middle of the city that starts
// above the roofs, comes down to street level, where buildings hide most of the city, and
// climbs again at the end.
#pragma once

#include "kavroExampleCity.hpp"

namespace KavroExample {

struct Pose {
    Vec3 position;
    Vec3 forward;
};

Pose flightPose(const City& city, int frame, int frameCount);

} // namespace KavroExample
