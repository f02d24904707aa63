// What the graphics data library asserts of the pixels its callers hand it: a run written into pixels,
// pixels to convert or tile with room for the answer. Each broken rule in a child of its own: a process
// reports only its first fatal error.
#include <gtest/gtest.h>

#include "engine/graphics/data/image/qv_PixelAccess.h"
#include "engine/system/diag/qv_Assert.h"
#include "tests/support/child_process.h"

#include <cstdint>

namespace {

TEST(GraphicsDataContracts, ABrokenRuleStopsACheckingBuild) {
    if (!qv_AssertsEnabled()) GTEST_SKIP() << "this build does not check its asserts";
    qv_test::ExpectEachFatalError({
        {"a run written into no pixels", [] { (void)qv_RunWriter_32(nullptr, 0xFFu, 3, nullptr); },
         "a run is written into pixels"},
        {"pixels converted into no room",
         [] {
             const std::uint32_t pixels[2] = {0xFF000000u, 0xFFFFFFFFu};
             (void)qv_Pixels_ToA1R5G5B5(nullptr, pixels, 2);
         },
         "count pixels to convert and room for them"},
        {"a rectangle tiled from no pixels",
         [] {
             std::uint32_t tiled[4];
             qv_Pixels_MortonTileRect32(tiled, nullptr, 2, 2);
         },
         "the pixels to tile and room for them"},
    });
}

TEST(GraphicsDataContracts, AnEmptyRunNeedsNoPixels) {
    EXPECT_EQ(qv_RunWriter_8(nullptr, 0, 0, nullptr), nullptr);
    EXPECT_EQ(qv_Pixels_ToA1R5G5B5Keyed(nullptr, nullptr, 0), 0);
    qv_Pixels_MortonTileRect16(nullptr, nullptr, 0, 4);
}

}  // namespace
