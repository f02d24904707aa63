// What the network synchronisation library asserts of what its callers hand it: a stream for the variable
// integers, a body size that is not negative. Each broken rule in a child of its own: a process reports only
// its first fatal error.
#include <gtest/gtest.h>

#include "engine/netsync/qv_HumanInputWire.h"
#include "engine/netsync/qv_NetSync.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

namespace {

TEST(NetSyncContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a variable integer written to no stream", [] { (void)qv_HumanInput_WriteVarUInt(nullptr, 5); },
         "a stream to write to"},
        {"a variable integer read from no stream", [] { (void)qv_HumanInput_ReadVarUInt(nullptr); },
         "a stream to read from"},
        {"a member body of a negative size", [] { (void)qv_NetSync_ReserveMemberBody(0, nullptr, -1); },
         "a body size, none negative"},
    });
}

}  // namespace
