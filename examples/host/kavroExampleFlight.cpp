#include "kavroExampleFlight.hpp"

#include <algorithm>
#include <cmath>

namespace KavroExample {

namespace {

constexpr float kPi = 3.14159265f;
constexpr float kStreetLevel = 1.8f;
constexpr float kHighest = 40.0f;

// The point at fraction t of the loop (a rectangle along two pairs of streets).
Vec3 loopPoint(const City& city, float t) {
    const int last = city.blocksPerSide;
    const int a = last >= 2 ? 1 : 0, b = last >= 2 ? last - 1 : last;
    const float lo = float(a) * city.pitch + city.street * 0.5f;
    const float hi = float(b) * city.pitch + city.street * 0.5f;
    const float side = hi - lo;
    float d = (t - std::floor(t)) * 4.0f * side;
    if (d < side)
        return {lo + d, 0, lo};
    d -= side;
    if (d < side)
        return {hi, 0, lo + d};
    d -= side;
    if (d < side)
        return {hi - d, 0, hi};
    d -= side;
    return {lo, 0, hi - d};
}

} // namespace

Pose flightPose(const City& city, int frame, int frameCount) {
    const float t = frameCount > 1 ? float(frame) / float(frameCount) : 0.0f;
    Pose pose;
    pose.position = loopPoint(city, t);
    // Look a little ahead along the loop, so the camera turns before each corner.
    const float span = 4.0f * float(std::max(city.blocksPerSide - 2, 1)) * city.pitch;
    const Vec3 ahead = loopPoint(city, t + 25.0f / span);
    const float height = kStreetLevel + (kHighest - kStreetLevel) * (0.5f + 0.5f * std::cos(2.0f * kPi * t));
    pose.position.y = height;
    Vec3 forward = ahead - pose.position;
    forward.y = 0.0f;
    forward = normalize(forward);
    forward.y = -0.5f * (height - kStreetLevel) / kHighest;
    pose.forward = normalize(forward);
    return pose;
}

} // namespace KavroExample
