// The race's track through the race's steps: the level set-up made at naming, the level loaded in the
// level step (minimal or not), the run's accessories placed for each run and cleared after it, and the
// level unloaded at the race's end; and the race's track as the accessories' current track.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "engine/content/front/qv_Content.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_World.h"
#include "engine/dynamics/media/qv_DynMedia.h"
#include "engine/system/jobs/qv_Jobs.h"
#include "engine/system/objects/qv_ClassFactory.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/ILevelSetup.h"
#include "game/levels/view/CGameTrackView.h"
#include "game/race/CGameRace.h"
#include "game/levels/levels_LightRigSupport.h"
#include "race_TestSupport.h"
#include "support/temp_folder.h"

namespace {

// The level set-up the race's track makes: what it was asked.
struct SetupCalls {
    std::vector<std::string> calls;
};
SetupCalls g_calls;

class RecordingSetup : public ILevelSetup {
public:
    void LoadLevel(CGameTrack& track, const LevelSetupRequest&, bool minimal) override {
        g_calls.calls.push_back(std::string("load ") + track.GetLevelName() + (minimal ? " minimal" : ""));
    }
    void UnloadLevel() override { g_calls.calls.push_back("unload"); }
    std::vector<AccessorySetupEntry>* GetSetupList(int) override { return nullptr; }
};

std::unique_ptr<ILevelSetup> MakeRecordingSetup(AccessoryPlacementMap&) { return std::make_unique<RecordingSetup>(); }

class RaceTrack : public ::testing::Test {
protected:
    void SetUp() override {
        qv_Jobs_Init(2, 0);
        LevelSetup_SetMaker(MakeRecordingSetup);
        g_calls.calls.clear();
    }
    void TearDown() override {
        LevelSetup_SetMaker(nullptr);
        qv_Jobs_ResetState();
        qv_DynMedium_SetGravity(9.80665f);
    }
    static void RunList(CGameRace& race, std::uint32_t kind) {
        race.StartStepList(kind);
        while (!race.IsStepListDone()) race.RunStepTick();
    }
    race_test_support::RaceApplication application;
};

TEST_F(RaceTrack, TheStepsNameLoadClearAndUnloadTheTracksLevel) {
    GameSetup_SetLevel("Quarry");
    for (const bool minimal : {false, true}) {
        SCOPED_TRACE(minimal);
        g_calls.calls.clear();
        {
            CGameRace race(minimal);
            EXPECT_EQ(CGameTrack::GetCurrent(), race.GetTrack()) << "the accessories reach the race's track";
            RunList(race, CGameRace::kStepListOnce);
            EXPECT_NE(race.GetTrack()->GetLevelSetup(), nullptr) << "made when the level was named";
            EXPECT_NE(QV::ClassFactory::FindSubFactory("StandardAccessory"), nullptr);
            EXPECT_EQ(g_calls.calls, (std::vector<std::string>{minimal ? "load Quarry minimal" : "load Quarry"}));
            RunList(race, CGameRace::kStepListEveryTime);
            EXPECT_NE(race.GetTrack()->GetAccessorySet(), nullptr) << "each run places the level's accessories";
            RunList(race, CGameRace::kStepListRestart);
            EXPECT_EQ(race.GetTrack()->GetAccessorySet(), nullptr) << "and its clean-up takes them away";
            RunList(race, CGameRace::kStepListFree);
            EXPECT_EQ(g_calls.calls.back(), "unload");
            EXPECT_EQ(CGameTrack::GetCurrent(), nullptr) << "the track went with the race's clean-up";
        }
        EXPECT_EQ(CGameTrack::GetCurrent(), nullptr);
    }
}

// The environment's light rig lights the level: the every-time set-up's last step puts its lights into the
// default world's light list, which the renderer lights and shadows from.
TEST_F(RaceTrack, TheEnvironmentsLightRigJoinsTheDefaultWorldsLights) {
    const qv_test::TempFolder dir;
    levels_test::StartLightRigContent();
    levels_test::WriteLightRig(dir / "dusk", "dusk");
    ASSERT_EQ(qv_Content_AddLooseFolder(dir.Path().c_str(), "", true, 1), 0);
    {
        CGameRace race(true);
        race.GetTrackView()->LoadEnvironmentLights("dusk", false);
        QV::Lump* rig = race.GetTrackView()->GetLightsLump();
        ASSERT_NE(rig, nullptr);
        QV::Lump* sun = rig->firstChild;
        const auto listed = [sun] {
            const std::vector<QV::Lump*> lights = qv_World_GetDefault()->GetLights();
            return std::find(lights.begin(), lights.end(), sun) != lights.end();
        };
        EXPECT_FALSE(listed()) << "loaded, not yet lighting";
        ASSERT_TRUE(race.SetupETFinal());
        EXPECT_TRUE(listed());
        race.GetTrackView()->Unload();
        EXPECT_FALSE(listed()) << "a light that goes leaves the list";
    }
    qv_Content_SetEnabled(false);
    qv_Content_Shutdown();
}

}  // namespace
