// The screen fade's steps at chosen clock readings: timed fades in and out over a colour and an image,
// held opacities, the callback and the modes it may set, cancelling, and a waited fade without clocks.
#include "engine/graphics/data/draw2d/qv_ScreenFade.h"

#include "engine/graphics/device/qv_DisplayOpen.h"
#include "engine/graphics/device/qv_GraphicsDeviceState.h"
#include "tests/support/system/log_capture.h"

#include <gtest/gtest.h>

namespace screen_fade_test {

// The fade never looks into the image it is given; any distinct pointer stands for one.
alignas(8) char g_imageStandIn[8];
qvImage* Image() { return reinterpret_cast<qvImage*>(g_imageStandIn); }

std::vector<bool>& Heard() {
    static std::vector<bool> heard;
    return heard;
}
void Record(bool fadedIn) { Heard().push_back(fadedIn); }
void StartFadeIn(bool fadedIn) {
    Record(fadedIn);
    qv_Fade_InColour(0, 1.0f, true, nullptr);
}

class ScreenFade : public ::testing::Test {
protected:
    ScreenFade() {
        qv_Fade_Reset();
        Heard().clear();
    }
    ~ScreenFade() override { qv_Fade_Reset(); }
};

TEST_F(ScreenFade, ADurationOfZeroFinishesOnTheFirstFrame) {
    qv_Fade_InColour(0x123456, 0.0f, true, Record);
    EXPECT_TRUE(qv_Fade_IsFadingIn());
    EXPECT_FALSE(qv_Fade_Step(0).draws) << "a finished fade in is clear";
    EXPECT_EQ(qv_Fade_GetMode(), kQvFadeOff);
    qv_Fade_OutColour(0x123456, 0.0f, true, Record);
    const qvFadeFrame covered = qv_Fade_Step(0);
    EXPECT_TRUE(covered.draws);
    EXPECT_EQ(covered.rectangleColour, 0xFF123456u);
    EXPECT_EQ(qv_Fade_GetMode(), kQvFadeCovered);
    EXPECT_EQ(Heard(), (std::vector<bool>{true, false}));
    // Covered stays covered, frame after frame, without another call.
    EXPECT_EQ(qv_Fade_Step(5000).rectangleColour, 0xFF123456u);
    EXPECT_EQ(Heard().size(), 2u);
}

TEST_F(ScreenFade, TimedFadesFollowTheirProgress) {
    // Started with the clocks stopped, so at time 0.
    qv_Fade_OutColour(0xAB102030, 2.0f, true, nullptr);
    EXPECT_EQ(qv_Fade_Step(1000).rectangleColour, (127u << 24) | 0x102030u) << "the given top byte is ignored";
    EXPECT_FLOAT_EQ(qv_Fade_GetAlpha(), 0.5f);
    EXPECT_TRUE(qv_Fade_IsFadingOut());
    qv_Fade_InColour(0x000000, 2.0f, true, nullptr);
    EXPECT_EQ(qv_Fade_Step(500).rectangleColour >> 24, 191u);
    EXPECT_FLOAT_EQ(qv_Fade_GetAlpha(), 0.75f);
    // An image fade out is fully covered from progress 1 / 1.3 on.
    qv_Fade_OutImage(Image(), 1.0f, true, nullptr);
    const qvFadeFrame image = qv_Fade_Step(770);
    EXPECT_EQ(image.image, Image());
    EXPECT_FLOAT_EQ(image.imageAlpha, 1.0f);
    EXPECT_EQ(image.rectangleColour, 0xFF000000u) << "a black rectangle under the image";
    EXPECT_LT(qv_Fade_Step(500).imageAlpha, 1.0f);
}

TEST_F(ScreenFade, HeldOpacitiesStayAndZeroTurnsTheFadeOff) {
    qv_Fade_SetImageAlpha(Image(), 0.5f);
    for (int frame = 0; frame < 3; ++frame) {
        const qvFadeFrame drawn = qv_Fade_Step(frame * 1000);
        EXPECT_FLOAT_EQ(drawn.imageAlpha, 0.65f);
        EXPECT_FLOAT_EQ(qv_Fade_GetAlpha(), 0.5f) << "the set value is kept";
        EXPECT_EQ(qv_Fade_GetMode(), kQvFadeFixed);
    }
    qv_Fade_SetColourAlpha(0xFF00FF, 0.25f);
    EXPECT_EQ(qv_Fade_Step(0).rectangleColour, (63u << 24) | 0xFF00FFu);
    qv_Fade_SetColourAlpha(0xFF00FF, 0.0f);
    EXPECT_FALSE(qv_Fade_IsActive());
    EXPECT_FALSE(qv_Fade_Step(0).draws);
}

TEST_F(ScreenFade, ACallbackThatStartsAFadeKeepsItAndCancelCallsNothing) {
    qv_Fade_OutColour(0, 1.0f, true, StartFadeIn);
    qv_Fade_Step(1000);
    EXPECT_EQ(Heard(), (std::vector<bool>{false}));
    EXPECT_EQ(qv_Fade_GetMode(), kQvFadeIn) << "not covered: the callback's fade in runs";
    qv_Fade_OutColour(0, 1.0f, true, Record);
    qv_Fade_Cancel();
    EXPECT_FALSE(qv_Fade_Step(2000).draws);
    // A running fade replaced by another does not hear its end either.
    qv_Fade_OutColour(0, 1.0f, true, Record);
    qv_Fade_InColour(0, 1.0f, true, nullptr);
    qv_Fade_Step(2000);
    EXPECT_EQ(Heard().size(), 1u);
}

TEST_F(ScreenFade, AWaitedFadeWithoutClocksReturnsAtOnce) {
    qv_test::LogCapture log;
    qv_Fade_OutColour(0, 1.0f, false, nullptr);
    EXPECT_TRUE(qv_Fade_IsFadingOut()) << "it still fades when frames run";
    EXPECT_EQ(log.Count("Screen fade: the clocks are not running, so the fade is not waited for"), 1);
}

TEST_F(ScreenFade, ResetTurnsEverythingOffAndTheGraphicsOpenFlagToo) {
    qv_Fade_SetColourAlpha(0xFF0000, 0.5f);
    qv_GraphicsDevice_State().graphicsInitialised.store(true);
    ASSERT_TRUE(qv_Graphics_IsOpen());
    qv_Fade_Reset();
    EXPECT_FALSE(qv_Fade_IsActive());
    EXPECT_EQ(qv_Fade_GetAlpha(), 0.0f);
    EXPECT_FALSE(qv_Graphics_IsOpen()) << "the next display open is a first one";
}

}  // namespace screen_fade_test
