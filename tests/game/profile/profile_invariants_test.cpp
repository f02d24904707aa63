// The profile's invariants: a profile file is read into a string it is given; a broken rule stops a checking
// build (each in a child of its own).
#include <gtest/gtest.h>

#include <string>

#include "engine/system/diag/qv_Assert.h"
#include "game/profile/ProfileFolder.h"
#include "tests/support/child_process.h"

namespace {

TEST(ProfileInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a file read into nothing",
         [] {
             std::string error;
             (void)ProfileFolder_ReadFile("/nonexistent/profile.xml", 1024, nullptr, &error);
         },
         "a profile file is read into a string"},
    });
}

}  // namespace
