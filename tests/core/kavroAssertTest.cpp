#include "kavroAssert.hpp"
#include "kavroFakeHostServices.hpp"

#include <gtest/gtest.h>

#include <cstdio>

using namespace Kavro;

namespace {

// Passes the library's error text on to stderr, where a death test reads it.
class StderrServices : public SystemServices {
public:
    void error(const char* message) override { std::fputs(message, stderr); }
};

} // namespace

#if defined(KAVRO_ENABLE_ASSERTS)

TEST(AssertDeathTest, FailedInvariantReportsThroughTheErrorServiceAndStops) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    StderrServices services;
    Kavro::Test::ScopedSystemServices scope(&services);
    const int count = 3;
    EXPECT_DEATH(KAVRO_ASSERT(count < 2), "Assertion failed in file .*kavroAssertTest.cpp, line [0-9]+\n.count < 2");
    EXPECT_DEATH(failStop("Out of memory", "kavroThing.cpp", 7, "no block"),
                 "Out of memory in file kavroThing.cpp, line 7\n.no block");
}

TEST(Assert, HoldingInvariantContinues) {
    int evaluated = 0;
    KAVRO_ASSERT(++evaluated == 1);
    EXPECT_EQ(evaluated, 1);
}

#else

// Without checks the condition is not even evaluated.
TEST(Assert, ReleaseBuildsDoNotEvaluateTheCondition) {
    int evaluated = 0;
    KAVRO_ASSERT(++evaluated == 5);
    EXPECT_EQ(evaluated, 0);
}

#endif
