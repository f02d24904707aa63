// What the action replay asserts of what its callers hand it: a session type to own a staging buffer and
// to measure items by, a frame boundary's payload. Each broken rule in a child of its own: a process
// reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

TEST(ReplayContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a staging buffer taken for no type", [] { (void)qv_AR_AcquireStagingBuffer(nullptr); },
         "a session type to own the buffer"},
        {"an item measured by no type", [] { (void)qv_AR_ItemSize(nullptr, nullptr, nullptr); },
         "a registered session type"},
        {"a frame boundary read from no payload",
         [] {
             qvARFrameBoundary boundary{};
             qv_AR_ReadFrameBoundary(nullptr, &boundary);
         },
         "a frame boundary's payload and a record for it"},
    });
}

}  // namespace
