// The per-frame graphics update steps the registered localised effects by the frame's elapsed time.
#include "engine/graphics/data/qv_GraphicsFrame.h"
#include "engine/replay/qv_LocalisedEffect.h"
#include "engine/system/platform/qv_Window.h"
#include "engine/system/time/qv_Time.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Keeps the seconds of each step it receives, so a test can check both how often the frame stepped
// it and by how much. The registry pass does nothing, so steps grows through StepEffect alone.
struct SteppedEffect : qvLocalisedEffectNode {
    std::vector<float> steps;
    void OnRegistryPass() override {}
    void StepEffect(float seconds) override { steps.push_back(seconds); }
};

TEST(GraphicsFrame, TheFrameStepsTheLocalisedEffectsByItsElapsedTime) {
    SteppedEffect effect;
    qv_LocalisedEffect_Register(&effect);
    qv_Graphics_FrameUpdate(false);
    // Taken out before the assertions, because a failed ASSERT returns at once and would leave the
    // registry pointing at a dead local.
    qv_LocalisedEffect_Unregister(&effect);
    ASSERT_EQ(effect.steps.size(), 1u);
    // Milliseconds become seconds: a 16 ms frame is a step of 0.016.
    EXPECT_FLOAT_EQ(effect.steps[0], static_cast<float>(qv_Time_GetFrameDeltaMs()) * 0.001f);
}

}  // namespace

namespace {

TEST(GraphicsFrame, TheFrameRunsOnlyWhileGraphicsMayRender) {
    SteppedEffect effect;
    qv_LocalisedEffect_Register(&effect);
    qv_Window_SetGraphicsEnabled(false);
    EXPECT_FALSE(qv_Graphics_MayRender());
    EXPECT_EQ(qv_Graphics_Frame(false), 0) << "graphics disabled";
    qv_Window_SetGraphicsEnabled(true);
    qv_Graphics_Suspend();
    EXPECT_EQ(qv_Graphics_Frame(false), 0) << "graphics suspended";
    // Both refused frames must return before any effect is stepped; the allowed frame below then
    // adds the single step.
    EXPECT_TRUE(effect.steps.empty()) << "a frame that may not render touches nothing";
    qv_Graphics_Unsuspend();
    EXPECT_TRUE(qv_Graphics_MayRender());
    EXPECT_EQ(qv_Graphics_Frame(false), 1);
    EXPECT_EQ(effect.steps.size(), 1u);
    qv_LocalisedEffect_Unregister(&effect);
    qv_Window_SetGraphicsEnabled(false);
}

}  // namespace
