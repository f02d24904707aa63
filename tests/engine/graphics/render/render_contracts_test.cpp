// What the renderer asserts of what its callers hand it: the tiles wanted with their count and a list for
// the missing ones. A broken rule in a child of its own: a process reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/graphics/render/vt/qv_VtPageCache.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <cstdint>
#include <vector>

namespace {

TEST(RenderContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"tiles classified from no list",
         [] {
             QV::CVtTilePool pool(4);
             std::vector<std::uint32_t> missing;
             pool.Classify(nullptr, 2, &missing);
         },
         "the tiles wanted with their count and a list for those missing"},
    });
}

}  // namespace
