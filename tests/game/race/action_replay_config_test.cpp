// The replay's configuration: a parameter class whose properties start at 0 and that its sample script
// fills, and the control's settings taken from it.
#include <fstream>
#include <sstream>
#include <string>

#include "game/race/CActionReplayConfig.h"
#include "game/race/CActionReplayControl.h"
#include "game/tuning/tuning_test_support.h"

namespace {

class ActionReplayConfigTest : public qv_tuningtest::TuningTest {};

TEST_F(ActionReplayConfigTest, EveryPropertyStartsAtZeroAndTheSampleScriptFillsThem) {
    {
        CActionReplayConfig empty;
        EXPECT_EQ(CActionReplayConfig::Current(), &empty);
        const CActionReplayControl::Settings settings = CActionReplayControl::SettingsOf(&empty);
        EXPECT_EQ(settings.bufferMB, 0);
        EXPECT_EQ(settings.fastRate, 0.0f);
        EXPECT_TRUE(settings.frameRates.empty());
    }
    std::ifstream file(std::string(QV_SAMPLE_DATA_DIR) + "/Data_Core/Content/SCRIPTS/CActionReplayConfig.lua");
    std::stringstream text;
    text << file.rdbuf();
    Script("CActionReplayConfig.lua", text.str());
    ClearPrinted();
    CActionReplayConfig config;
    EXPECT_EQ(Printed(), "");
    EXPECT_EQ(config.BufferSizeMB, 16);
    EXPECT_EQ(config.GotoFastRate, 8.0f);
    ASSERT_EQ(config.FrameMovementFrameRates.size(), 3u);
    EXPECT_EQ(config.FrameMovementFrameRates[0], 0.5f);
    EXPECT_EQ(Eval("CActionReplayConfig:Get_FrameMovementFrameRates(1), CActionReplayConfig:Get_FastRate()"),
              "0.25,4");
    const CActionReplayControl::Settings settings = CActionReplayControl::SettingsOf(&config);
    EXPECT_EQ(settings.bufferMB, 16);
    EXPECT_EQ(settings.frameSpeedChangeCount, 1.0f);
    EXPECT_EQ(settings.frameRates, config.FrameMovementFrameRates);
}

}  // namespace
