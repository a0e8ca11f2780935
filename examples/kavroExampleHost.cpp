// A small host: initialises the library, runs a burst of finish barriers through the text
// command, shuts the library down, and prints what it measured. Repeats the cycle to show
// that the library restarts cleanly.
#include <kavro.hpp>

#include <algorithm>
#include <chrono>
#include <cstdio>

int main() {
    using namespace Kavro::QZ;
    using Clock = std::chrono::steady_clock;
    constexpr int kCycles = 3;
    constexpr int kBarriers = 10000;

    for (int cycle = 0; cycle < kCycles; ++cycle) {
        const LibraryDefs::MatrixFormat format = cycle % 2 ? LibraryDefs::COLUMN_MAJOR : LibraryDefs::ROW_MAJOR;
        Clock::time_point start = Clock::now();
        Library::init(format, nullptr);
        Clock::time_point initialised = Clock::now();

        double fastest = 1e30;
        for (int i = 0; i < kBarriers; ++i) {
            Clock::time_point before = Clock::now();
            Library::textCommand(nullptr, "finish_api_commands");
            fastest = std::min(fastest, std::chrono::duration<double, std::micro>(Clock::now() - before).count());
        }
        Clock::time_point barriersDone = Clock::now();
        Library::exit();
        Clock::time_point exited = Clock::now();

        auto micro = [](Clock::time_point a, Clock::time_point b) {
            return std::chrono::duration<double, std::micro>(b - a).count();
        };
        std::printf("cycle %d: init %.1f us, %d barriers: mean round trip %.2f us (fastest %.2f us), exit %.1f us\n",
                    cycle + 1, micro(start, initialised), kBarriers, micro(initialised, barriersDone) / kBarriers,
                    fastest, micro(barriersDone, exited));
    }
    return 0;
}
