// What the post-process library asserts of what its callers hand it: a viewport and a block to fill. A
// broken rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/graphics/post/qv_Smaa.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <cstdint>

namespace {

TEST(PostContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a viewport block filled into no block",
         [] {
             const std::int32_t viewport[4] = {0, 0, 64, 32};
             QV::SmaaResources::FillViewportBlock(viewport, 64, 32, nullptr);
         },
         "a viewport and a block to fill"},
    });
}

}  // namespace
