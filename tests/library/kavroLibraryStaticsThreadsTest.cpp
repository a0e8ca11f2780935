// The Library statics called from several host threads at once, before Library::init
// (no lock exists) and while initialised, with a reader of the settings that takes no
// lock, as the API worker does.
#include "kavroLibrary.hpp"
#include "kavroLibrarySettings.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>
#include <vector>

using namespace Kavro;
using QZ::Library;
using QZ::LibraryDefs;

namespace {

// The flag test gives each thread 8 bits of a 32-bit word, so 4 is the most it can take: a fifth
// thread would shift by 32 or more, which is undefined.
constexpr int kThreads = 4;
constexpr int kRounds = 2000;

void hammerStatics() {
    g_libraryFlags.store(0);
    std::atomic<bool> done{false};
    std::atomic<int> badVersions{0};
    std::atomic<int> badBudgets{0};
    std::thread reader([&] {
        while (!done.load()) {
            // Takes no lock while the hosts write, so a value outside the limits, even a passing
            // one, counts as bad.
            i32 budget = g_maxBudgetQueries.load(std::memory_order_relaxed);
            if (budget < kMinBudgetQueries || budget > kMaxBudgetQueries)
                badBudgets.fetch_add(1);
        }
    });
    std::vector<std::thread> hosts;
    for (int t = 0; t < kThreads; ++t)
        hosts.emplace_back([&, t] {
            // The last text is out of range and must be refused before anything is stored, or the
            // reader could see 0.
            const char* const budgets[] = {"maxbudgetqueries 1", "maxbudgetqueries 500", "maxbudgetqueries 0"};
            for (int i = 0; i < kRounds; ++i) {
                if (std::strcmp(Library::getInfoString(LibraryDefs::INFO_VERSION), "Kavro 3.0.12") != 0)
                    badVersions.fetch_add(1);
                // Thread t sets bits 8t to 8t + 7: for t = 3 and i % 8 = 7 that is bit 31.
                Library::setFlags(LibraryDefs::FLAGS_DEBUG_DRAWING, 1u << (t * 8 + i % 8));
                Library::textCommand(nullptr, budgets[i % 3]);
            }
        });
    for (std::thread& host : hosts)
        host.join();
    // Set only after the hosts have ended, so the reader watches throughout their writes. Without
    // it the join below would never return.
    done.store(true);
    reader.join();
    EXPECT_EQ(badVersions.load(), 0);
    EXPECT_EQ(badBudgets.load(), 0);
    // Four threads times 8 bits fill the word, so a bit lost to a concurrent update and not set
    // again shows up here.
    EXPECT_EQ(Library::getFlags(LibraryDefs::FLAGS_DEBUG_DRAWING), 0xFFFFFFFFu);
    g_libraryFlags.store(0);
    g_maxBudgetQueries.store(kMaxBudgetQueries);
}

TEST(LibraryStaticsThreads, ConcurrentCallsBeforeAndDuringInit) {
    hammerStatics();
    Library::init(LibraryDefs::ROW_MAJOR, nullptr);
    hammerStatics();
    Library::exit();
}

} // namespace
