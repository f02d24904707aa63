// What the network library asserts of what its callers hand it: a record that fits the receive ring, an
// input sync record to work on. Each broken rule in a child of its own: a process reports only its first
// fatal error.
#include <gtest/gtest.h>

#include "engine/network/qv_NetInputSync.h"
#include "engine/network/udp/qv_NetRecv.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

TEST(NetworkContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a receive record larger than the whole ring",
         [] {
             qvNetRing ring;
             (void)ring.Alloc(ring.FreeContiguous() + 1);
         },
         "a record that fits the ring"},
        {"a step marked on no input sync record", [] { qv_NetInputSync_MarkStep(nullptr); }, "the input sync record"},
    });
}

TEST(NetworkContracts, ARecordAsLargeAsTheEmptyRingFits) {
    qvNetRing ring;
    const std::size_t whole = ring.FreeContiguous();
    EXPECT_EQ(ring.Alloc(whole), ring.Begin());
}

}  // namespace
