// The front end's invariants: a match result rates two players it is given; a broken rule stops a checking
// build (each in a child of its own).
#include <gtest/gtest.h>

#include <cstdint>

#include "engine/system/diag/qv_Assert.h"
#include "game/frontend/LeaderboardSupport.h"
#include "tests/support/child_process.h"

namespace {

TEST(FrontEndInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a rating with no second player",
         [] {
             std::int32_t a = 1000;
             RateMatchResult(&a, nullptr, 2);
         },
         "RateMatchResult needs its rating a and rating b"},
    });
}

}  // namespace
