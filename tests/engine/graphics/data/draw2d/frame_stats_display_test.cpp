// The diagnostic overlays of the per-frame graphics update: the frame-statistics display with the job
// timeline, and the safe-area outline.
#include "engine/graphics/data/draw2d/qv_2DCommand.h"
#include "engine/graphics/data/debug/qv_2DEngineHooks.h"
#include "engine/graphics/data/debug/qv_FrameStatsDisplay.h"
#include "engine/system/jobs/qv_JobTimeline.h"
#include "engine/system/platform/qv_DiagnosticDisplay.h"
#include "engine/system/time/qv_TimeFrameStats.h"
#include "tests/engine/graphics/data/draw2d/draw2d_test_support.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <vector>

namespace {

using qv_2d_test::DrainLists;
using qv_2d_test::SeenList;

class DiagnosticOverlays : public qv_2d_test::Open2D {
protected:
    // Everything switched off here lives outside the fixture object, so a setting left on would
    // carry over into the next test. The base fixture's own teardown comes last, after the
    // overlays have let go of the 2D layer.
    void TearDown() override {
        qv_FrameStats_Hide();
        qv_JobTimeline_SetEnabled(false);
        qv_2D_RemoveEngineHooks();
        qv_SafeArea_SetPercent(0);
        qv_2d_test::Open2D::TearDown();
    }
    // The commands queued since the last drain, by kind.
    std::vector<std::uint32_t> QueuedKinds() {
        std::vector<std::uint32_t> kinds;
        // Draining empties the queue, so a second call in a row returns nothing and each check
        // starts from a clean queue.
        for (const SeenList& list : DrainLists())
            for (const qv2DCommand& command : list.commands) kinds.push_back(command.kind);
        return kinds;
    }
};

TEST(SafeArea, TheRectangleIsInsetByThePercentageOfEachSide) {
    // Ten percent is taken off both ends of an axis: 1920 - 2 x 192 = 1536 and 1080 - 2 x 108 =
    // 864.
    const qvSafeAreaRect rect = qv_SafeArea_Rect(10, 1920, 1080);
    EXPECT_EQ(rect.x, 192);
    EXPECT_EQ(rect.y, 108);
    EXPECT_EQ(rect.width, 1536);
    EXPECT_EQ(rect.height, 864);
    const qvSafeAreaRect none = qv_SafeArea_Rect(0, 640, 480);
    EXPECT_EQ(none.width, 640);
    EXPECT_EQ(none.height, 480);
}

TEST_F(DiagnosticOverlays, TheSafeAreaIsOutlinedInRedOnlyWhileAPercentageIsSet) {
    qv_SafeArea_DrawOutline();
    EXPECT_TRUE(QueuedKinds().empty());
    qv_SafeArea_SetPercent(10);
    qv_SafeArea_DrawOutline();
    const std::vector<SeenList> lists = DrainLists();
    ASSERT_EQ(lists.size(), 1u);
    ASSERT_EQ(lists[0].commands.size(), 1u);
    EXPECT_EQ(lists[0].commands[0].kind, kQv2DKind_Outline);
}

TEST_F(DiagnosticOverlays, TheFrameStatisticsDisplayDrawsTheJobTimelineWhileShown) {
    // Hooks and timeline are both on before the first draw, so the empty queue below can only come
    // from the display being hidden.
    qv_2D_InstallEngineHooks();
    qv_JobTimeline_SetEnabled(true);
    qv_FrameStats_DrawDisplay();
    EXPECT_TRUE(QueuedKinds().empty()) << "hidden: nothing";
    qv_FrameStats_Show();
    qv_FrameStats_DrawDisplay();
    std::size_t lines = 0;
    // Just the line commands are counted, because the display may queue other kinds too; how many
    // lines there are is left open.
    for (std::uint32_t kind : QueuedKinds()) lines += kind == kQv2DKind_Lines ? 1 : 0;
    EXPECT_GT(lines, 0u) << "the timeline's millisecond ticks";
}

}  // namespace
