// The number of threads of this process, from /proc/self/task.
#pragma once

#include <chrono>
#include <filesystem>
#include <thread>

namespace Kavro {

inline int processThreadCount() {
    int count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        ++count;
    return count;
}

// The thread count once it has reached expected, or after two seconds whatever it is: a
// joined thread may still be listed for a moment after pthread_join returns.
inline int settledThreadCount(int expected) {
    using namespace std::chrono;
    const auto deadline = steady_clock::now() + seconds(2);
    int count = processThreadCount();
    while (count != expected && steady_clock::now() < deadline) {
        std::this_thread::sleep_for(milliseconds(1));
        count = processThreadCount();
    }
    return count;
}

// The count to come back to: taken after one thread has come and gone, because a
// sanitizer's runtime starts a helper thread of its own at the first thread creation.
inline int baselineThreadCount() {
    std::thread([] {}).join();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    return processThreadCount();
}

} // namespace Kavro
