#include "engine/system/diag/qv_Assert.h"

#include "tests/support/child_process.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using qv_test::RaisedText;

// Each broken assert runs in a child: the first fatal error of a process is the only one reported. The test
// builds define NDEBUG, so these run only because the engine's own switch is on.
TEST(EngineAssert, ABrokenInvariantIsReportedWithItsExpressionReasonAndPlace) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    struct Case {
        const char* name;
        void (*body)(int);
        const char* expected;
    };
    const Case cases[] = {
        {"plain", [](int x) { QV_ASSERT(x > 0); }, "^\"x > 0\"\n\nLine [0-9]+ in\n\n.*ASSERT_TEST.CPP\n"},
        {"with a reason", [](int x) { QV_ASSERT_MSG(x > 0, "counts are positive"); },
         "^\"x > 0 \\(counts are positive\\)\"\n\nLine [0-9]+ in\n\n.*ASSERT_TEST.CPP\n"},
        {"with a reason made at run time",
         [](int x) {
             const std::string why = "x was " + std::to_string(x);
             QV_ASSERT_TEXT(x > 0, why.c_str());
         },
         "^\"x > 0 \\(x was 0\\)\"\n\nLine [0-9]+ in\n\n.*ASSERT_TEST.CPP\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QV_EXPECT_FATAL_ERROR(c.body(0), c.expected);
    }
}

TEST(EngineAssert, AHeldInvariantCostsNothingButItsCondition) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    QV_RUN_IN_CHILD({
        int evaluated = 0;
        QV_ASSERT(++evaluated == 1);
        QV_ASSERT_MSG(++evaluated == 2, "once per check");
        QV_CHILD_CHECK(evaluated == 2) << "each condition runs exactly once";
        // Nothing was reported, so a later error is still the first of the process.
        QV_CHILD_CHECK(RaisedText([] { qv_FatalError("CRITICAL ERROR", "later"); }) == "later");
    });
}

}  // namespace
