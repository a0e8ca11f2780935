// Ends a hung concurrency test: unless it is destroyed within its time, it prints what
// was being waited for and aborts the test program.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <thread>

namespace KavroTest {

class Watchdog {
public:
    Watchdog(const char* what, std::chrono::seconds limit) : m_what(what) {
        m_thread = std::thread([this, limit] {
            std::unique_lock lock(m_mutex);
            if (!m_stopped.wait_for(lock, limit, [this] { return m_done; })) {
                std::fprintf(stderr, "watchdog: %s did not finish within %lld s\n", m_what,
                             static_cast<long long>(limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        });
    }
    ~Watchdog() {
        {
            std::lock_guard lock(m_mutex);
            m_done = true;
        }
        m_stopped.notify_one();
        m_thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

private:
    const char* m_what;
    std::mutex m_mutex;
    std::condition_variable m_stopped;
    bool m_done = false;
    std::thread m_thread;
};

} // namespace KavroTest
