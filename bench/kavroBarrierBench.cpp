// Round trip of the finish barrier (a host thread waits until the API worker has applied
// every earlier command), against a mutex + condition variable ping-pong between two
// threads, what a user would write for the same hand-shake.
#include "kavroLibrary.hpp"
#include "kavroWrapper.hpp"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>
#include <thread>

using namespace Kavro;

namespace {

void finishBarrier(benchmark::State& state) {
    QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
    for (auto _ : state)
        finishAPICommands();
    QZ::Library::exit();
}

void finishTextCommand(benchmark::State& state) {
    QZ::Library::init(QZ::LibraryDefs::ROW_MAJOR, nullptr);
    for (auto _ : state)
        benchmark::DoNotOptimize(QZ::Library::textCommand(nullptr, "finish_api_commands"));
    QZ::Library::exit();
}

void conditionVariablePingPong(benchmark::State& state) {
    std::mutex mutex;
    std::condition_variable changed;
    u64 asked = 0;
    u64 answered = 0;
    bool stop = false;
    std::thread worker([&] {
        std::unique_lock<std::mutex> lock(mutex);
        for (;;) {
            changed.wait(lock, [&] { return stop || asked != answered; });
            if (stop)
                return;
            answered = asked;
            changed.notify_all();
        }
    });
    for (auto _ : state) {
        std::unique_lock<std::mutex> lock(mutex);
        ++asked;
        changed.notify_all();
        changed.wait(lock, [&] { return answered == asked; });
    }
    {
        std::lock_guard<std::mutex> lock(mutex);
        stop = true;
    }
    changed.notify_all();
    worker.join();
}

} // namespace

BENCHMARK(finishBarrier)->UseRealTime();
BENCHMARK(finishTextCommand)->UseRealTime();
BENCHMARK(conditionVariablePingPong)->UseRealTime();
