// Turns a hang into a failure: a thread that aborts the test program with a message when
// an armed step has not ended within the limit.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace Kavro {

class Watchdog {
public:
    explicit Watchdog(std::chrono::milliseconds limit) : m_limit(limit), m_thread([this] { watch(); }) {}

    ~Watchdog() {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_stopping = true;
        }
        m_changed.notify_one();
        m_thread.join();
    }

    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    // Starts the step named what, which must end (disarm) within the limit.
    void arm(std::string what) {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_what = std::move(what);
            m_deadline = std::chrono::steady_clock::now() + m_limit;
            m_armed = true;
        }
        m_changed.notify_one();
    }

    void disarm() {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_armed = false;
    }

private:
    void watch() {
        std::unique_lock<std::mutex> lock(m_mutex);
        while (!m_stopping) {
            if (!m_armed) {
                m_changed.wait(lock);
                continue;
            }
            if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
                std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "watchdog: %s did not end within %lld ms (a deadlock?)\n", m_what.c_str(),
                             static_cast<long long>(m_limit.count()));
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    const std::chrono::milliseconds m_limit;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_what;
    std::chrono::steady_clock::time_point m_deadline{};
    bool m_armed = false;
    bool m_stopping = false;
    std::thread m_thread;
};

// Arms the watchdog for one step and disarms it when the scope ends.
class WatchdogStep {
public:
    WatchdogStep(Watchdog& watchdog, std::string what) : m_watchdog(watchdog) { m_watchdog.arm(std::move(what)); }
    ~WatchdogStep() { m_watchdog.disarm(); }
    WatchdogStep(const WatchdogStep&) = delete;
    WatchdogStep& operator=(const WatchdogStep&) = delete;

private:
    Watchdog& m_watchdog;
};

} // namespace Kavro
