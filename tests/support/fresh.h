// Runs one test of this test program in a freshly started copy of it, for
// cases that need once-per-process state that no earlier test has touched
// (a program name not given yet, or another one; settings read once). ctest
// leaves out the suites whose name ends in "Fresh" (cmake/zelk.cmake); run
// by hand, the program skips their bodies.
//
//   TEST(ThingFresh, Body) { ZT_FRESH_ONLY(); ... }  // not listed for ctest
//   TEST(Thing, Case) { EXPECT_TRUE(zt::fresh_passed(zt::run_fresh("ThingFresh.Body"))); }
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "support/child.h"

namespace zt {

// The variable that tells the new copy which test it was started for.
inline constexpr const char* kFreshMarker = "ZT_FRESH_TEST";

// Starts /proc/self/exe --gtest_filter=test_name ("Suite.Name") with the
// environment changes of env ("NAME=value" or "NAME" to unset) and the
// marker set to test_name. The copy writes no test report of its own.
inline ChildResult run_fresh(const std::string& test_name, const std::vector<std::string>& env = {}) {
    std::vector<std::string> all = env;
    all.push_back("GTEST_OUTPUT");
    all.push_back(std::string(kFreshMarker) + "=" + test_name);
    return run_program({"/proc/self/exe", "--gtest_filter=" + test_name}, all);
}

// Success when the fresh copy ran its one test and that test passed; else
// a failure showing what the copy wrote.
inline testing::AssertionResult fresh_passed(const ChildResult& r) {
    if (r.exit_code == 0 && r.out.find("[  PASSED  ] 1 test.") != std::string::npos &&
        r.out.find("[  SKIPPED ]") == std::string::npos)
        return testing::AssertionSuccess();
    return testing::AssertionFailure() << "the fresh copy ended with " << r.exit_code << " (signal " << r.signal
                                       << ")\n" << r.out << r.err;
}

// Whether this process is the fresh copy started for the running test.
inline bool in_fresh_process() {
    const char* marker = getenv(kFreshMarker);
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return marker && t && std::string(t->test_suite_name()) + "." + t->name() == marker;
}

// Whether the running test's suite is named *Fresh, so that ctest does not
// list it.
inline bool in_fresh_suite() {
    const testing::TestInfo* t = testing::UnitTest::GetInstance()->current_test_info();
    return t && std::string(t->test_suite_name()).ends_with("Fresh");
}

}  // namespace zt

// Skips the test's body unless this process is its fresh copy; a body in a
// suite that ctest lists fails.
#define ZT_FRESH_ONLY()                                                                          \
    do {                                                                                         \
        if (!zt::in_fresh_suite()) FAIL() << "a fresh-only body belongs in a suite named *Fresh"; \
        if (!zt::in_fresh_process())                                                             \
            GTEST_SKIP() << "runs only in a fresh process started by zt::run_fresh";            \
    } while (0)
