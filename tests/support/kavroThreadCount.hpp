// The number of threads of this process, from /proc/self/task.
#pragma once

#include <filesystem>
#include <thread>

namespace Kavro {

inline int processThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The count to come back to: taken after one thread has come and gone, because a
// sanitizer's runtime starts a helper thread of its own at the first thread creation.
inline int baselineThreadCount() {
    std::thread([] {}).join();
    return processThreadCount();
}

} // namespace Kavro
