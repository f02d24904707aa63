// The ped types' invariants: a record's key is compared with a field name that exists; a broken rule stops a
// checking build (each in a child of its own).
#include <gtest/gtest.h>

#include "engine/system/diag/qv_Assert.h"
#include "game/pedtypes/PedRecordFields.h"
#include "tests/support/child_process.h"

namespace {

TEST(PedTypesInvariants, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a key compared with no field", [] { (void)PedRecord_KeyIs("speed", nullptr); },
         "PedRecord_KeyIs needs its field"},
    });
    EXPECT_TRUE(PedRecord_KeyIs("SPEED", "speed")) << "names match without regard to case";
}

}  // namespace
