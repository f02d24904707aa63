// What the navigation library asserts of what its callers hand it: a position, a fetch record, a map to
// work on. Each broken rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/navigation/qv_NavMap.h"
#include "engine/navigation/qv_NavQuery.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

TEST(NavigationContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"no position made ready", [] { qv_Nav_InitPosition(nullptr); }, "a position to work on"},
        {"a face resolved into no fetch record", [] { (void)qv_Nav_ResolveFace(nullptr, 0, 0, nullptr); },
         "a fetch record for the answer"},
        {"no map finalised", [] { qv_Nav_Finalise(nullptr); }, "a map to finalise"},
    });
}

}  // namespace
