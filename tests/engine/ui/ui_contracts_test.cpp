// What the menu library asserts of what its callers hand it: an animation's data to read, points given with
// their count. Each broken rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/parts/qv_ZorvDrawState.h"
#include "engine/ui/services/qv_MenuAnimData.h"
#include "tests/support/child_process.h"

namespace {

TEST(UiContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a part name asked of no animation data", [] { (void)qv_MenuAnim_GetPartName(nullptr, 0); },
         "an animation's data"},
        {"points transformed from no points",
         [] {
             const CZorvDrawState state{};
             state.TransformPoints(nullptr, 3);
         },
         "the points to transform are given with their count"},
    });
}

}  // namespace
