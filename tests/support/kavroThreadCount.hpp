// The number of threads of this process, from /proc/self/task.
#pragma once

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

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
// The joined thread is waited for until /proc no longer lists it (at most two seconds).
inline int baselineThreadCount() {
    using namespace std::chrono;
    pid_t tid = 0;
    std::thread([&tid] { tid = pid_t(syscall(SYS_gettid)); }).join();
    const std::filesystem::path task = "/proc/self/task/" + std::to_string(tid);
    const auto deadline = steady_clock::now() + seconds(2);
    while (std::filesystem::exists(task) && steady_clock::now() < deadline)
        std::this_thread::sleep_for(milliseconds(1));
    return processThreadCount();
}

} // namespace Kavro
