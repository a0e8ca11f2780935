// Runs a check in a process of its own (the test program started again for this test
// alone), for what holds only for a process's first call: its failures fail the test
// however the suite is ordered or repeated.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

namespace KavroTest {

template <class Body>
void expectInFreshProcess(Body body) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            body();
            std::fflush(stdout);
            std::_Exit(testing::Test::HasFailure() ? 1 : 0);
        },
        testing::ExitedWithCode(0), "")
        << "the check failed in its own process (its messages are above)";
}

} // namespace KavroTest
