// The number of threads of this process, from /proc/self/task.
#pragma once

#include <filesystem>

namespace Kavro {

inline int processThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

} // namespace Kavro
