// The setup info between the settings store and the profile: loading the store from the profile, the
// configuration and fixed values, and the change handler that writes every changed setting back.
#include "game/profile/CCarRecord.h"
#include "game/core/core_test_support.h"
#include "engine/input/qv_Rumble.h"
#include "engine/scripting/data/qv_DataObject.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/hash/qv_CrcKey.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/CConfig.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundGroup.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "game/audio/CGameAudio.h"
#include "game/core/settings/ProfileSettings.h"
#include "game/frontend/CGameSetupInfo.h"
#include "game/graphics/graphics_TestSupport.h"
#include "engine/graphics/device/qv_GraphicSystem.h"
#include "engine/graphics/render/qv_PostProcess.h"
#include "support/child_process.h"
#include "tests/engine/audio/audio_test_clock.h"

#include <gtest/gtest.h>

#include "game/graphics/CGraphics.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Checks CGameSetupInfo in both directions. LoadFromProfile fills the property store from the
// profile, the configuration, the graphics and fixed values; OnPropertyChanged carries a changed
// property on to the race options, the profile, the configuration or the engine. A test writes
// properties and then calls Dispatch, which feeds the changes to the handler until its own
// follow-up writes have settled too. Properties are found by the hash of their name, so the tests
// and the handler meet only through the exact text.
std::uint32_t KeyOf(const char* name) {
    std::uint32_t key = 0;
    qv_CrcKey_FromName(&key, name);
    return key;
}

// The menu library's notification passes, as it runs them: changed properties are latched and handed to
// the listener, then cleared; writes the listener makes show up in the next pass.
int Dispatch(CZorvProperties& store, CGameSetupInfo& setup) {
    // Two settings that kept rewriting each other would never settle. The bound ends such a loop,
    // and a result below 16 is the tests' proof that the changes came to rest.
    constexpr int kMaxPasses = 16;
    int passes = 0;
    while (store.anyChanged() && passes < kMaxPasses) {
        store.latchChanged();
        // Collected before the first call, because the handler may create properties and so change
        // the store while it is being walked.
        std::vector<CZorvProperty*> notifying;
        for (const auto& [key, property] : store)
            if (property->isNotifying()) notifying.push_back(property.get());
        for (CZorvProperty* property : notifying) setup.OnPropertyChanged(property);
        store.clearNotified();
        ++passes;
    }
    return passes;
}

class SettingsFixture : public ::testing::Test {
protected:
    // Only player 0 gets a profile here; player 1 has none until a test calls UseProfile(1).
    SettingsFixture() {
        application.settings = &store;
        UseProfile(0);
    }
    // Points the application at the fixture's own data, so a test reads a written setting straight
    // from options or slot. Assigning an empty pair takes the profile away but leaves the data.
    void UseProfile(int player) { application.profiles[player] = {&options[player], &slot[player]}; }
    // Creates the property when it is missing. A test that wants to know whether one exists has to
    // ask findProperty instead.
    CZorvProperty* Property(const char* name) { return store.getProperty(KeyOf(name)); }
    // Writes a setting as the menus do and lets the handler see it.
    int Change(const char* name, const std::function<void(CZorvProperty&)>& write) {
        write(*Property(name));
        return Dispatch(store, setup);
    }
    int ChangeText(const char* name, const char* text) {
        return Change(name, [&](CZorvProperty& p) { p.setString(text); });
    }

    core_test::WorkingFolder folder;
    // Declared before the application, which is given its address.
    CConfig config;
    core_test::TestApplication application{&config};
    CZorvProperties store;
    // Indexed by player. Volumes, camera and mini map settings are kept in the options;
    // difficulty, car, driver and most of the other choices are in the slot.
    QV::CDataObject options[2];
    QV::CDataObject slot[2];
    CGameSetupInfo setup;
};

TEST_F(SettingsFixture, TheLoadTurnsTheSlotDifficultyIntoItsName) {
    // 0 and 1 share a name and everything outside 0 to 2 is "hard", negative numbers included. The
    // mapping therefore does not run backwards: choosing "hard" in the menus stores 3.
    for (const auto& [stored, name] : std::vector<std::pair<int, std::string>>{
             {0, "easy"}, {1, "easy"}, {2, "normal"}, {3, "hard"}, {7, "hard"}, {-1, "hard"}}) {
        ProfileSlot_SetDifficulty(slot[0], stored);
        setup.LoadFromProfile(false, false);
        EXPECT_STREQ(Property("difficulty")->getText(), name.c_str()) << stored;
    }
}

TEST_F(SettingsFixture, TheLoadCopiesTheProfileAndLeavesAloneWhatItMust) {
    PlayerProfile_SetMasterVolume(options[0], 80);
    PlayerProfile_SetMusicEnabled(options[0], true);
    PlayerProfile_SetCameraReverseTypeId(options[0], 4);
    ProfileSlot_SetCar(slot[0], "Ratmobile");
    // The paint job belongs to the car's record and not to the slot, so the load has to go through
    // the current car to find it.
    ProfileSetting_SetText(PlayerProfile_CarRecord(slot[0], "Ratmobile"), "paint_job", "rust");
    ProfileSlot_SetLeaveMeAlone(slot[0], true);
    // From here on the store itself is given values that the load must leave standing, either
    // because the profile offers nothing usable or because the setting is not the profile's to
    // decide.
    Property("reverse_camera_mode")->setString("Still");
    Property("player_2_mini_map_rotation_policy")->setS32(9);
    Property("starting_credit")->setU32(5000);
    Property("powerups")->setString("respawn");
    Property("menu_return")->setString("lan");

    setup.LoadFromProfile(false, false);
    EXPECT_EQ(Property("master_volume")->getS32(), 80);
    EXPECT_TRUE(Property("music")->getBool());
    EXPECT_STREQ(Property("reverse_camera_mode")->getText(), "Still") << "type 4 names no mode";
    EXPECT_EQ(Property("player_2_mini_map_rotation_policy")->getS32(), 9) << "no second profile";
    EXPECT_STREQ(Property("player1_car")->getText(), "Ratmobile");
    EXPECT_STREQ(Property("player1_paint_job")->getText(), "rust");
    // The two flags are opposites: a slot that asks to be left alone switches the nagging off.
    EXPECT_FALSE(Property("car_nag")->getBool());
    EXPECT_EQ(Property("starting_credit")->getU32(), 5000u);
    EXPECT_STREQ(Property("powerups")->getText(), "respawn");
    EXPECT_STREQ(Property("menu_return")->getText(), "lan");
    // Fixed start values.
    EXPECT_STREQ(Property("game_type")->getText(), "dev_race");
    EXPECT_EQ(Property("number_network_players")->getS32(), 6);
    EXPECT_EQ(Property("steering_deadzone")->getS32(), 50);
    EXPECT_EQ(Property("gamma_divisor")->getFloat(), 100.0f);

    // The same two settings with usable sources: type 3 names a mode and player 2 now has a
    // profile, so this time both are overwritten.
    PlayerProfile_SetCameraReverseTypeId(options[0], 3);
    UseProfile(1);
    PlayerProfile_SetMinimapRotationPolicy(options[1], 2);
    setup.LoadFromProfile(false, false);
    EXPECT_STREQ(Property("reverse_camera_mode")->getText(), "UpLifting");
    EXPECT_EQ(Property("player_2_mini_map_rotation_policy")->getS32(), 2);
}

// The display settings start from the live graphics state: the open mode's size as "width.height", which the
// front end reads back when it applies the display settings, and the graphics object's current switches.
TEST_F(SettingsFixture, TheLoadTakesTheResolutionAndTheLiveGraphicsSwitchesFromTheGraphics) {
    // Local to the test while the application outlives it, which is why the pointer is cleared at
    // the end.
    CGraphics graphics(&config);
    graphics.SetCubeMapQuality(2);
    graphics.SetAntiAliasing(true);
    graphics.SetAmbientOcclusion(true);
    application.graphics = &graphics;
    setup.LoadFromProfile(false, false);
    // Starts at -1 so that a size left unfilled cannot pass for a real one.
    std::int32_t width = -1, height = -1;
    graphics.GetDisplaySize(&width, &height);
    EXPECT_EQ(std::string(Property("resolution")->getText()), std::to_string(width) + "." + std::to_string(height));
    EXPECT_EQ(Property("cube_map_quality")->getS32(), 2);
    EXPECT_TRUE(Property("anti_aliasing")->getBool());
    EXPECT_TRUE(Property("ambient_occlusion")->getBool());

    // Loading again with both switches off shows that the load writes false as well and does not
    // merely switch things on.
    graphics.SetAntiAliasing(false);
    graphics.SetAmbientOcclusion(false);
    setup.LoadFromProfile(false, false);
    EXPECT_FALSE(Property("anti_aliasing")->getBool());
    EXPECT_FALSE(Property("ambient_occlusion")->getBool());
    application.graphics = nullptr;
}

TEST_F(SettingsFixture, VolumesOutsideTheirRangeAreReadAsTheNearestEndAndKeptSo) {
    // Fractions are cut, so 55.9 reads 55. The two huge values do not fit a 32-bit integer, so the
    // limit has to be applied to the double; converting first would be undefined.
    const struct {
        double stored;
        std::int32_t read;
    } cases[] = {{99999999999.0, 100}, {101.0, 100}, {-5.0, 0}, {-1e300, 0}, {55.9, 55}, {100.0, 100}};
    const char* const volumes[] = {"master_volume", "bgm_volume", "sound_effects_volume", "character_voice_volume",
                                   "engines_volume"};
    for (const auto& c : cases) {
        // Written through the setting's node as a raw double, to get numbers into the profile that
        // an integer setter could not store.
        for (const char* volume : volumes) ProfileSetting_Node(options[0], volume).SetDouble(c.stored);
        setup.LoadFromProfile(false, false);
        for (const char* volume : volumes) {
            SCOPED_TRACE(std::string(volume) + " stored as " + std::to_string(c.stored));
            EXPECT_EQ(Property(volume)->getS32(), c.read);
            // What the next save writes is the value read, never the stored number wrapped.
            EXPECT_EQ(ProfileSetting_GetInt(options[0], volume), c.read);
        }
    }
}

TEST_F(SettingsFixture, DisplayValuesComeFromTheConfiguration) {
    // Out of full screen there is no refresh rate to show, and the text becomes "N/A".
    config.WriteBool("display.start_in_fullscreen", false);
    config.WriteString("display.aspect_ratio", "16:9");
    config.WriteBool("display.vsync", true);
    config.WriteInt("graphics.world_detail", 2);
    setup.LoadFromProfile(false, false);
    EXPECT_STREQ(Property("refresh_rate")->getText(), "N/A");
    EXPECT_STREQ(Property("aspect_ratio")->getText(), "16:9");
    EXPECT_TRUE(Property("vsync")->getBool());
    EXPECT_EQ(Property("world_detail")->getU32(), 2u);
    // Read without being made: missing values read 0 and stay missing.
    for (const char* name : {"headlight_shadows", "shadow_quality", "skid_marks"}) {
        EXPECT_EQ(Property(name)->getS32(), 0) << name;
        // The missing path proves that the load only looked: a read that created its setting would
        // have left a zero in the configuration.
        EXPECT_EQ(config.GetConfigTree().FindPath((std::string("graphics.") + name).c_str()), nullptr) << name;
    }

    config.WriteBool("display.start_in_fullscreen", true);
    // The two numbers are shown joined by a dot, so 60 and 1 give "60.1".
    config.SetRefreshRate(60, 1);
    application.benchmarking = true;
    setup.LoadFromProfile(false, false);
    EXPECT_STREQ(Property("refresh_rate")->getText(), "60.1");
    // The configuration still says true here; the benchmark overrides it for the property.
    EXPECT_FALSE(Property("vsync")->getBool()) << "a benchmark runs without vsync";
}

TEST_F(SettingsFixture, WithoutAProfileOnlyTheFixedValuesLoadAndThatIsLoggedOnce) {
    const std::string log = folder.Path() + "/diagnostics.txt";
    core_test::LogTo(log);
    // Taken away after the fixture had set it. The volume written next lands in data the
    // application no longer points to, so finding no master_volume shows that nothing was read
    // from there.
    application.profiles[0] = {};
    PlayerProfile_SetMasterVolume(options[0], 80);
    setup.LoadFromProfile(false, false);
    setup.LoadFromProfile(false, false);
    // Closed before the file is read back, so that everything logged is in it.
    qv_Log_CloseFile();
    EXPECT_EQ(store.findProperty(KeyOf("master_volume")), nullptr);
    EXPECT_EQ(Property("number_player_cars")->getS32(), 1);
    const std::string text = core_test::ReadFile(log);
    const std::string line = "no local profile 0; profile settings not loaded";
    EXPECT_NE(text.find(line), std::string::npos) << text;
    // The second search starts one character past the first hit, so finding nothing means the line
    // stands there once, although the load ran twice.
    EXPECT_EQ(text.find(line, text.find(line) + 1), std::string::npos) << "logged once";

    // Changes still reach the fields; nothing reaches a profile that is not there.
    EXPECT_LT(ChangeText("powerups", "no_respawn"), 16);
    EXPECT_EQ(setup.raceOptions.powerupsMode, kQvPowerupsNoRespawn);
}

TEST_F(SettingsFixture, TheFirstDispatchAppliesEveryLoadedValueAndSettles) {
    // A value of its own, so that the check after the dispatch can tell the loaded number from a
    // default.
    PlayerProfile_SetBgmVolume(options[0], 35);
    setup.LoadFromProfile(false, false);
    // The load leaves its values marked as changed, so this one call runs the handler over them.
    // Writing the profile's own values back must not alter them, hence 35 again below.
    EXPECT_LT(Dispatch(store, setup), 16);
    EXPECT_TRUE(setup.raceOptions.peds && setup.raceOptions.cops && setup.raceOptions.repairs);
    EXPECT_EQ(setup.gameType, "dev_race");
    EXPECT_EQ(Property("number_ai_cars")->getS32(), 5) << "\"ai_cars\" starts on";
    EXPECT_EQ(PlayerProfile_GetBgmVolume(options[0]), 35);

    // The menus move a slider: the option follows.
    Change("bgm_volume", [](CZorvProperty& p) { p.setS32(70); });
    EXPECT_EQ(PlayerProfile_GetBgmVolume(options[0]), 70);
}

TEST_F(SettingsFixture, AiCarsAndTheirCountFollowEachOther) {
    Property("ai_cars")->setBool(true);
    Dispatch(store, setup);
    // The count cannot be chosen freely while the AI cars are on: the handler puts 3 back to 5.
    EXPECT_LT(Change("number_ai_cars", [](CZorvProperty& p) { p.setS32(3); }), 16);
    EXPECT_EQ(Property("number_ai_cars")->getS32(), 5);

    // Switching the cars off empties the count and takes the cops along, first as a property and
    // then in the race options.
    EXPECT_LT(Change("ai_cars", [](CZorvProperty& p) { p.setBool(false); }), 16);
    EXPECT_EQ(Property("number_ai_cars")->getS32(), 0);
    EXPECT_FALSE(Property("cops")->getBool());
    EXPECT_FALSE(setup.raceOptions.cops);
}

TEST_F(SettingsFixture, TheNagSettingSavesOnlyWhenItFlips) {
    // Leaving alone is the opposite of nagging, so car_nag false matches what the slot holds and
    // needs no save. The change to true flips it and saves once.
    ProfileSlot_SetLeaveMeAlone(slot[0], true);
    Change("car_nag", [](CZorvProperty& p) { p.setBool(false); });
    EXPECT_EQ(application.saves, 0) << "the slot already said so";
    Change("car_nag", [](CZorvProperty& p) { p.setBool(true); });
    EXPECT_EQ(application.saves, 1);
    EXPECT_FALSE(ProfileSlot_GetLeaveMeAlone(slot[0]));
}

TEST_F(SettingsFixture, TextSettingsMapToValuesAndUnknownTextsKeepThem) {
    ProfileSlot_SetDifficulty(slot[0], 2);
    // An unknown name leaves the number at 2 but still counts as a choice: the slot is marked as
    // having its difficulty set.
    ChangeText("difficulty", "nightmare");
    EXPECT_EQ(ProfileSlot_GetDifficulty(slot[0]), 2);
    EXPECT_TRUE(ProfileSlot_GetDifficultySet(slot[0]));
    ChangeText("difficulty", "hard");
    EXPECT_EQ(ProfileSlot_GetDifficulty(slot[0]), 3);

    ChangeText("powerups", "respawn");
    ChangeText("powerups", "bogus");
    EXPECT_EQ(setup.raceOptions.powerupsMode, kQvPowerupsRespawn);

    ChangeText("menu_return", "lan");
    EXPECT_EQ(setup.raceOptions.menuReturn, kQvMenuReturnLan);
    // back() on an empty list is undefined, so the test stops here when nothing was logged.
    ASSERT_FALSE(application.lines.empty());
    EXPECT_EQ(application.lines.back(), "Menu return lan");
    // The text is logged as it came, even though it names no place to return to and the option
    // keeps its value.
    ChangeText("menu_return", "elsewhere");
    EXPECT_EQ(setup.raceOptions.menuReturn, kQvMenuReturnLan);
    EXPECT_EQ(application.lines.back(), "Menu return elsewhere");

    // The slot stores "chosen" in place of the text. The single-player setting stops there, while
    // the multiplayer one also copies the text into cars_available, which reaches the slot in a
    // further pass.
    ChangeText("profile_car_selection", "vanguards_only");
    EXPECT_EQ(ProfileSlot_GetProfileCarSelection(slot[0]), "chosen");
    EXPECT_EQ(store.findProperty(KeyOf("cars_available")), nullptr);
    ChangeText("profile_car_selection_mp", "vanguards_only");
    EXPECT_EQ(ProfileSlot_GetProfileCarSelectionMp(slot[0]), "chosen");
    EXPECT_STREQ(Property("cars_available")->getText(), "vanguards_only");
    EXPECT_EQ(ProfileSlot_GetCarsAvailable(slot[0]), "vanguards_only") << "its own pass stores it";

    ChangeText("reverse_camera_mode", "Rotating");
    EXPECT_EQ(PlayerProfile_GetCameraReverseTypeId(options[0]), 2);
    ChangeText("level", "docks");
    EXPECT_EQ(application.lines.back(), "CGameSetupInfo SetLevel docks");
}

// The vibration setting goes to the slot and switches the engine's rumble, with or without a profile.
TEST_F(SettingsFixture, TheVibrationSettingSwitchesTheRumble) {
    Change("controller_vibration", [](CZorvProperty& p) { p.setBool(false); });
    EXPECT_FALSE(qv_Rumble_IsEnabled());
    EXPECT_FALSE(slot[0].FindPath("controller_vibration")->GetBool());
    // Without a profile there is nowhere to keep the setting, but the rumble must still follow it.
    application.profiles[0] = {};
    Change("controller_vibration", [](CZorvProperty& p) { p.setBool(true); });
    EXPECT_TRUE(qv_Rumble_IsEnabled());
}

// A gamma change reaches the post-processing at once, over the menus' divisor, and the slot keeps it.
TEST_F(SettingsFixture, AGammaChangeReachesThePostProcessingOverTheDivisor) {
    // Runs in a child process, so the engine-wide graphics objects it opens do not reach the other
    // tests.
    qv_test::RunInChild([this] {
        const std::unique_ptr<CGraphics> graphics = graphics_test::OpenHeadlessGraphics(config, 640, 360);
        application.graphics = graphics.get();
        auto* post = dynamic_cast<QV::PostProcessGenericInterface*>(QV::GraphicSystem::Instance()->GetPostProcessSystem().get());
        QV_CHILD_CHECK(post != nullptr);
        // The divisor has to be in place before the gamma changes, since the handler divides by
        // it: 180 over 100 gives 1.8.
        Change("gamma_divisor", [](CZorvProperty& p) { p.setFloat(100.0f); });
        Change("gamma", [](CZorvProperty& p) { p.setS32(180); });
        QV_CHILD_CHECK(std::fabs(post->GetGamma() - 1.8f) < 1e-6f) << post->GetGamma();
        // The slot keeps the menus' number, undivided.
        QV_CHILD_CHECK(ProfileSlot_GetGamma(slot[0]) == 180);
        application.graphics = nullptr;
    });
}

// The layer's volume of a group (the master is the tree's first), after the queued calls ran.
float LayerVolume(qvAudioSystem* audio, const char* name) {
    qv_audio_test::Barrier();
    const qvFMODInspect inspect = qvFMOD_Inspect(audio->system->GetFMODSystem());
    // A null name asks for the master group. -1 lies outside the range of volumes, so a missing
    // group cannot be mistaken for a silent one.
    if (!name) return inspect.groups.empty() ? -1.0f : inspect.groups.front().volume;
    for (const qvFMODInspect::Group& group : inspect.groups)
        if (group.name == name) return group.volume;
    return -1.0f;
}

// Each volume is heard through its sound group as soon as it changes (the options' 0..100 as the group's
// 0..1), and what the profile holds is applied by the load's first dispatch; the option keeps the value.
TEST_F(SettingsFixture, VolumesReachTheirSoundGroupsAtTheLoadAndOnEveryChange) {
    qv_test::RunInChild([this] {
        qv_audio_test::StartManualClock(1000);
        qvAudioSystem* audio = qv_Audio_Create(true, 16, 0);
        QV_CHILD_CHECK(audio);
        for (const char* name : {"music", "sfx", "voice"}) QV_CHILD_CHECK(qv_Audio_CreateSoundGroup(name, nullptr));
        // Created after "sfx", as it is placed below that group and needs it to exist.
        QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("engines_master", qv_Audio_FindSoundGroup("sfx")));
        {
            // The inner scope ends the game audio before the audio system underneath it is
            // deleted.
            CGameAudio game;
            game.Configure();
            // Stored and changed values differ in every row, so a change that did not arrive shows
            // up. The changed ones include both ends of the range, 0 and 100.
            const struct {
                const char* setting;
                const char* group;  // null: the master group
                std::int32_t stored, changed;
            } cases[] = {{"master_volume", nullptr, 90, 25},
                         {"bgm_volume", "music", 35, 70},
                         {"sound_effects_volume", "sfx", 60, 0},
                         {"character_voice_volume", "voice", 45, 100},
                         {"engines_volume", "engines_master", 75, 10}};
            for (const auto& c : cases) ProfileSetting_SetInt(options[0], c.setting, c.stored);
            setup.LoadFromProfile(false, false);
            Dispatch(store, setup);
            for (const auto& c : cases) {
                qvSoundGroup* group = c.group ? qv_Audio_FindSoundGroup(c.group) : qv_Audio_GetRootGroup();
                // Compared exactly, which works because both sides multiply the same whole number
                // by 0.01f; dividing by 100 instead could differ in the last bit. The has flag
                // shows that a volume was really set on the group.
                QV_CHILD_CHECK(group->groupVolume.has && group->groupVolume.value == c.stored * 0.01f)
                    << c.setting << " at the load: " << group->groupVolume.value;
                Change(c.setting, [&](CZorvProperty& p) { p.setS32(c.changed); });
                QV_CHILD_CHECK(group->groupVolume.value == c.changed * 0.01f) << c.setting << " changed";
                // Looks past the group object at what the audio layer itself uses.
                QV_CHILD_CHECK(LayerVolume(audio, c.group) == c.changed * 0.01f) << c.setting << " in the mix";
                QV_CHILD_CHECK(ProfileSetting_GetInt(options[0], c.setting) == c.changed) << c.setting;
            }
        }
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

// A configuration without the engines' group: the engines' volume is neither heard nor kept; the others
// still are.
TEST_F(SettingsFixture, WithoutAnEnginesGroupTheEnginesVolumeIsNotKept) {
    qv_test::RunInChild([this] {
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        // Only the effects group is made, before Configure runs, so the game audio finds no group
        // for the engines.
        QV_CHILD_CHECK(qv_Audio_CreateSoundGroup("sfx", nullptr));
        {
            CGameAudio game;
            game.Configure();
            // Put in directly, without the handler, so that the later 40 means the change to 90
            // was refused.
            PlayerProfile_SetEnginesVolume(options[0], 40);
            Change("engines_volume", [](CZorvProperty& p) { p.setS32(90); });
            QV_CHILD_CHECK(PlayerProfile_GetEnginesVolume(options[0]) == 40);
            Change("sound_effects_volume", [](CZorvProperty& p) { p.setS32(30); });
            QV_CHILD_CHECK(std::fabs(game.GetSfxGroup()->groupVolume.value - 0.3f) < 1e-6f);
            QV_CHILD_CHECK(PlayerProfile_GetSoundEffectsVolume(options[0]) == 30);
        }
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

TEST_F(SettingsFixture, ChangesReachTheRightStoreAndNothingElse) {
    PlayerProfile_SetEnginesVolume(options[0], 40);
    // The same refusal as without an engines group, this time because no game audio exists at all.
    Change("engines_volume", [](CZorvProperty& p) { p.setS32(90); });
    EXPECT_EQ(PlayerProfile_GetEnginesVolume(options[0]), 40) << "no engines group without the game audio";

    // Player 2's change must not fall back to the only profile there is, so "Max" has to survive
    // it.
    ProfileSlot_SetDriver(slot[0], "Max");
    ChangeText("player2_driver", "Vic");
    EXPECT_EQ(slot[0].FindPath("Driver")->GetString(), "Max") << "player 2 has no profile";
    UseProfile(1);
    ChangeText("player2_driver", "Val");
    ASSERT_NE(slot[1].FindPath("Driver"), nullptr);
    EXPECT_EQ(slot[1].FindPath("Driver")->GetString(), "Val");

    ProfileSlot_SetCar(slot[0], "Ratmobile");
    // Goes into the record of the slot's current car, which is why a car is chosen first.
    Change("equipped_power", [](CZorvProperty& p) { p.setS32(3); });
    EXPECT_EQ(PlayerProfile_FindCarRecord(slot[0], "Ratmobile")->FindNamed("equipped_power", false)->GetInt(), 3);
    ChangeText("player1_paint_job", "gold");
    EXPECT_EQ(PlayerProfile_FindCarRecord(slot[0], "Ratmobile")->FindNamed("paint_job", false)->GetString(), "gold");
    ProfileSetting_SetText(PlayerProfile_CarRecord(slot[0], "Hearse"), "paint_job", "black");
    // Three things follow from the one change: the slot takes the new car, the paint job property
    // is refilled from its record, and that refill is itself a change. It must be written under
    // the new car, so the last check makes sure that the old one kept "gold".
    ChangeText("player1_car", "Hearse");
    EXPECT_EQ(ProfileSlot_GetCar(slot[0]), "Hearse");
    EXPECT_STREQ(Property("player1_paint_job")->getText(), "black") << "the new car's paint job";
    EXPECT_EQ(PlayerProfile_FindCarRecord(slot[0], "Ratmobile")->FindNamed("paint_job", false)->GetString(), "gold");

    Change("starting_credit", [](CZorvProperty& p) { p.setU32(7000); });
    EXPECT_EQ(setup.raceOptions.startingCredit, 7000u);
    Change("shadow_quality", [](CZorvProperty& p) { p.setS32(4); });
    EXPECT_EQ(config.GetShadowQuality(), 4);
    Change("vsync", [](CZorvProperty& p) { p.setBool(true); });
    EXPECT_TRUE(config.ReadBool("display.vsync"));
    Change("safe_border_x", [](CZorvProperty& p) { p.setFloat(40.0f); });
    EXPECT_EQ(ProfileSlot_GetSafeBorderX(slot[0]), 40.0f);
    // No expectation follows this change or the null property after it: both calls only have to
    // return.
    Change("mouse_sensitivity", [](CZorvProperty& p) { p.setS32(10); });
    setup.OnPropertyChanged(nullptr);
}

}  // namespace
