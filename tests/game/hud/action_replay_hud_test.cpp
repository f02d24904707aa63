// The action replay's control panel over a replay double: the command and logo of each speed, the
// progress slider's seeks, the speed slider's notches, what the menu's object answers, and its globals.
#include <gtest/gtest.h>

#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/audio/system/qv_SoundBuffer.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/ui/properties/qv_ZorvProperties.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/core/core_test_support.h"
#include "game/core/settings/GameSetupData.h"
#include "game/core/settings/SettingKey.h"
#include "game/hud/controller/CInGameHud.h"
#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"
#include "game/hud/elements/CActionReplayLuaHud.h"
#include "game/players/CGamePlayer.h"
#include "tests/engine/audio/audio_test_clock.h"
#include "tests/support/child_process.h"
#include "tests/support/temp_folder.h"

#include <memory>
#include <string>
#include <vector>

namespace {

// A replay that plays back at the speed and position the test sets, and logs what it is asked.
struct ReplayLog {
    // The defaults describe a replay running at normal speed halfway through, so a test sets just
    // the fields it is about.
    bool playing = true;
    float speed = 1.0f;
    float position = 0.5f;
    // 13 is not among the commands the speeds map to (2, 3, 4, 6 and 12), so a 13 read back from
    // the panel must have come from the replay itself.
    std::int32_t executing = 13;
    bool hasGrip = true;
    std::int32_t camera = 4;
    // Kept in call order and compared as a whole, so an extra, missing or reordered request fails
    // a test just as a wrong one does.
    std::vector<std::string> calls;
    // Borrowed: the test owns the camera and has to replace or null this pointer before the panel
    // looks up a camera that has been destroyed.
    QV::Camera* camera0 = nullptr;  // display 0's camera
};
// Requests are logged and change nothing: after "speed 2" GetSpeed still returns the log's old
// speed, and a seek does not move the position. Whatever the panel shows after a request therefore
// cannot be the replay's reaction to it.
class ReplayDouble : public IHudReplay {
public:
    // Keeps a reference, so the log must outlive the panel that owns this double; the fixture
    // declares the log before the panel for that reason.
    explicit ReplayDouble(ReplayLog& log) : m_log(log) {}
    bool IsPlayingBack() const override { return m_log.playing; }
    float GetSpeed() const override { return m_log.speed; }
    float GetPosition() const override { return m_log.position; }
    std::int32_t GetExecutingCommand() const override { return m_log.executing; }
    float GetFastSpeed() const override { return 2.0f; }
    float GetFastestSpeed() const override { return 8.0f; }
    // Logs the fraction as a whole percentage. The half added before the cast rounds to nearest,
    // so 0.8 reads "80" even if the float product falls just short of 80.
    void SeekForward(float fraction) override { Log("seek forward " + std::to_string(int(fraction * 100 + 0.5f))); }
    void SeekBackward(float fraction) override { Log("seek backward " + std::to_string(int(fraction * 100 + 0.5f))); }
    void EndSeek() override { Log("end seek"); }
    // The cast drops any fraction, so this log tells whole speeds apart but would show 0.5 as
    // "speed 0".
    void SetSpeed(float speed) override { Log("speed " + std::to_string(int(speed))); }
    // The suffix separates the speed slider's forced commands ("queue 3 forced") from those of the
    // menu's script ("queue 5").
    void QueueCommand(std::int32_t command, bool forced) override {
        Log("queue " + std::to_string(command) + (forced ? " forced" : ""));
    }
    void ClearForcedCommand() override { Log("unforce"); }
    // Without a grip the output is left untouched, so a caller may read it only when the result is
    // true.
    bool GetCameraType(std::int32_t* type) const override {
        if (m_log.hasGrip) *type = m_log.camera;
        return m_log.hasGrip;
    }
    void SwitchCamera(std::int32_t type) override { Log("camera " + std::to_string(type)); }
    void RequestExit() override { Log("exit"); }
    QV::Camera* GetDisplayCamera(std::int32_t display) const override {
        return display == 0 ? m_log.camera0 : nullptr;
    }

private:
    void Log(const std::string& call) { m_log.calls.push_back(call); }
    ReplayLog& m_log;
};

// Wires one local player, its announcer and a panel over the double. The panel is created but
// neither initialised nor switched on, so each test decides when that happens. Tests steer the
// replay through the log, run frames, then read the properties and the logged calls.
class ActionReplayHud : public ::testing::Test {
protected:
    void SetUp() override {
        application.settings = &settings;
        Hud_SetMenusLua(&menus);
        GameSetupSlot slot;
        // It has to be a local player: the controller makes announcers for local players alone,
        // and Frame dereferences this player's announcer.
        slot.type = kQvHudLocalPlayerKind;
        slot.playerNumber = 1;
        player = std::make_unique<CGamePlayer>(slot);
        hud.CreateAnnouncers({player.get()});
        // The panel owns the double, but the log stays in the fixture, where the test can still
        // change and read it.
        panel = std::make_unique<CActionReplayLuaHud>(hud, std::make_unique<ReplayDouble>(log));
    }
    void TearDown() override {
        // The panel goes before the menus' Lua state is withdrawn, because its destruction also
        // removes its global from that state. A test that has already reset the panel makes this a
        // harmless no-op.
        panel.reset();
        Hud_SetMenusLua(nullptr);
    }
    // The property (made when absent, as the menu's would be).
    CZorvProperty* Property(const std::string& name) { return Hud_PropertyByKey(SettingKey_Compute(name.c_str(), name.size())); }
    // "(none)" stands for a property without a value or string, which keeps "nothing was written"
    // distinct from an empty text.
    std::string Text(const std::string& name) {
        const CZorvProperty* property = Property(name);
        return property && property->getType() != 0 && property->getString() ? property->getString() : "(none)";
    }
    // -999 marks a property without a value; it lies well away from the commands, notches and zoom
    // values read here, which include negatives such as -2.
    std::int32_t S32(const std::string& name) {
        const CZorvProperty* property = Property(name);
        return property && property->getType() != 0 ? property->getS32() : -999;
    }
    void Frame() { panel->Update(*player, *hud.GetAnnouncer(player.get())); }
    // Returns an empty string on success, otherwise the Lua message, so a failed assert inside the
    // script shows up in the test's output.
    std::string RunMenus(const std::string& text) {
        QV::CStack stack(menus);
        lua_State* L = stack.getState();
        const int base = lua_gettop(L);
        std::string error;
        // A chunk that does not compile is not called; either failure leaves its message on top of
        // the stack. The text is copied into the string before the stack is cut back, since Lua
        // owns the original.
        if (luaL_loadstring(L, text.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) error = lua_tostring(L, -1);
        lua_settop(L, base);
        return error;
    }

    // Members are destroyed in reverse order, so the panel goes before the log, controller,
    // player, Lua state and settings it works with.
    CZorvProperties settings;
    core_test::TestApplication application;
    QV::CLua menus;
    std::unique_ptr<CGamePlayer> player;
    CInGameHud hud{nullptr};
    ReplayLog log;
    std::unique_ptr<CActionReplayLuaHud> panel;
};

TEST(ActionReplaySpeeds, EachSpeedHasItsCommandAndLogo) {
    // The command changes at the fast speed but the logo only at the fastest: 2 gives command 3
    // with "play", 8 gives 3 with "fastest_forward". The last three rows check the tolerance:
    // 0.00004 either side of zero is paused, and 1.99996 already counts as 2.
    struct Case {
        float speed;
        std::int32_t command;
        const char* logo;
    } cases[] = {{0.5f, 12, "play"},     {2.0f, 3, "play"},        {8.0f, 3, "fastest_forward"},
                 {-1.0f, 6, "rewind"},   {-2.0f, 2, "rewind"},     {-8.0f, 2, "fastest_rewind"},
                 {0.00004f, 4, "paused"}, {-0.00004f, 4, "paused"}, {1.99996f, 3, "play"}};
    for (const Case& c : cases) {
        const auto [command, logo] = CActionReplayLuaHud::DescribeSpeed(c.speed, 2.0f, 8.0f);
        EXPECT_EQ(command, c.command) << c.speed;
        EXPECT_STREQ(logo, c.logo) << c.speed;
    }
}

// The panel publishes the command, logo, slider position and camera only while it is on and the replay
// plays back; the command and camera only when they change.
TEST_F(ActionReplayHud, ThePanelShowsThePlayingReplay) {
    panel->Initialise();
    EXPECT_EQ(S32("action_replay_control_command[1]"), 4) << "the set-up shows the current camera";
    // Panel 1 answers with the replay's executing command, not the camera number 4 just shown in
    // the property. Panel 2 has no command until an active frame publishes the camera, hence
    // 0xFFFF.
    EXPECT_EQ(panel->GetCurrentCommand(1), 13);
    EXPECT_EQ(panel->GetCurrentCommand(2), 0xFFFF);
    // Wipes what the set-up wrote; otherwise the old 4 would hide whether the inactive frame had
    // written anything.
    Property("action_replay_control_command[1]")->setTypeNone();
    Frame();
    EXPECT_EQ(S32("action_replay_control_command[1]"), -999) << "off until the script switches it on";
    panel->SetActive(true);
    // Now the panel is on but the replay is not playing back, which tests the second condition by
    // itself.
    log.playing = false;
    Frame();
    EXPECT_EQ(Text("ar_logo_animation"), "(none)");
    log.playing = true;
    // Speed -8 gives command 2, the fastest rewind logo and slider notch -2, as the slider holds a
    // notch and not the speed. Position 0.25 appears as 25 because the progress slider counts in
    // percent.
    log.speed = -8.0f;
    log.position = 0.25f;
    Frame();
    EXPECT_EQ(S32("action_replay_control_command[1]"), 2);
    EXPECT_EQ(Text("ar_logo_animation"), "fastest_rewind");
    EXPECT_FLOAT_EQ(Property("ar_progress_slider_input_value")->getFloat(), 25.0f);
    EXPECT_EQ(S32("ar_speed_slider_input_value"), -2);
    EXPECT_EQ(S32("action_replay_camera_command"), 4);
    EXPECT_EQ(panel->GetCurrentCommand(2), 4);
    log.speed = 1.0f;
    Frame();
    EXPECT_EQ(S32("action_replay_control_command[1]"), 12);
    EXPECT_EQ(S32("ar_speed_slider_input_value"), 1);
    EXPECT_TRUE(log.calls.empty()) << "watching the replay asks nothing of it";
}

// Held at 80 while the replay is at 0.5 the slider seeks forward once; 30 next does not turn the seek
// round but ends it and lets the slider go; a value below 0 never seeks.
TEST_F(ActionReplayHud, TheProgressSliderSeeksOneWayAtATime) {
    panel->Initialise();
    panel->SetActive(true);
    Property("ar_progress_slider_active")->setBool(true);
    // 80 percent lies ahead of the replay's 50, so the seek goes forward. The fraction passed is
    // the target, 0.8, not the distance of 0.3.
    Property("ar_progress_slider_active_change")->setFloat(80.0f);
    Frame();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"seek forward 80"}));
    EXPECT_EQ(panel->GetSeekDirection(), 1);
    // The double still reports speed 1, which alone would give 12 and "play", so this command and
    // logo come from the seek.
    EXPECT_EQ(S32("action_replay_control_command[1]"), 3);
    EXPECT_EQ(Text("ar_logo_animation"), "fastest_forward");
    log.calls.clear();
    // The position is still 50 percent, so 30 now lies behind it and would call for the opposite
    // direction.
    Property("ar_progress_slider_active_change")->setFloat(30.0f);
    Frame();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"end seek"}));
    EXPECT_EQ(panel->GetSeekDirection(), 0);
    EXPECT_FALSE(Property("ar_progress_slider_active")->getBool());
    log.calls.clear();
    // The panel cleared this flag when it ended the seek. Without setting it again the slider
    // would be idle, and an empty log would prove nothing about the negative value.
    Property("ar_progress_slider_active")->setBool(true);
    Property("ar_progress_slider_active_change")->setFloat(-5.0f);
    Frame();
    EXPECT_TRUE(log.calls.empty());
}

// Notch 2 queues a forced fast forward at the fast speed; notch 1 sets normal speed and queues nothing.
TEST_F(ActionReplayHud, SpeedNotchesSetSpeedsAndForceCommands) {
    panel->Initialise();
    panel->SetActive(true);
    // A stopped replay would show command 4, so the 3 expected below has to come from the notch.
    log.speed = 0.0f;
    Property("ar_speed_slider_active")->setBool(true);
    Property("ar_speed_slider_input_value")->setS32(2);
    Frame();
    EXPECT_EQ(log.calls, (std::vector<std::string>{"speed 2", "queue 3 forced"}));
    EXPECT_EQ(S32("action_replay_control_command[1]"), 3);
    log.calls.clear();
    Property("ar_speed_slider_input_value")->setS32(1);
    Frame();
    // The forced command is withdrawn before normal speed is set, and the vector comparison fixes
    // that order.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"unforce", "speed 1"}));
    EXPECT_EQ(S32("action_replay_control_command[1]"), 12);
}

// The menu's object: its tables, forced commands and camera types, held buttons, the exit request;
// set_fov changes nothing; the global goes with the panel.
TEST_F(ActionReplayHud, TheLuaObjectDrivesTheReplay) {
    panel->Initialise();
    // The script runs as one chunk, so the first failing assert skips the rest. Calls that should
    // have no effect are mixed in: an unknown panel 9, held button 4 on panel 1, button 9 on panel
    // 0, and set_fov with and without arguments.
    EXPECT_EQ(RunMenus("assert(action_replay_control_panel_types.playback == 1) "
                       "assert(action_replay_control_panel_types.camera == 2) "
                       "assert(action_replay_controls.rewind == 2 and action_replay_controls.exit == 1) "
                       "assert(action_replay_controls.frame_advance == 10 and action_replay_controls.resume == 12) "
                       "assert(action_replay_lua_hud:get_current_command(1) == 13) "
                       "assert(action_replay_lua_hud:get_current_command(2) == 65535) "
                       "action_replay_lua_hud:force_state(1, 5) action_replay_lua_hud:force_state(2, 7) "
                       "action_replay_lua_hud:force_state(9, 1) "
                       "action_replay_lua_hud:on_button_held(1, 10) action_replay_lua_hud:on_button_held(1, 4) "
                       "action_replay_lua_hud:on_button_held(0, 9) "
                       "action_replay_lua_hud:set_fov(2, 0.5) action_replay_lua_hud:set_fov() "
                       "action_replay_lua_hud:reset_fov() "
                       "action_replay_lua_hud:exit_replay() action_replay_lua_hud:set_active(true)"),
              "");
    // Four entries from all those calls: force_state queues a command for panel 1 and switches the
    // camera for panel 2, holding frame_advance (10) queues it, and exit_replay asks to leave.
    EXPECT_EQ(log.calls, (std::vector<std::string>{"queue 5", "camera 7", "queue 10", "exit"}));
    EXPECT_TRUE(panel->IsActive());
    // Called with a dot, the method receives true in place of the object; the error must name both
    // the method and the class.
    EXPECT_NE(RunMenus("action_replay_lua_hud.set_active(true)").find("method set_active in class ActionReplayLuaHud"),
              std::string::npos);
    // Destroyed while the Lua state is still registered, so the script after it can see that the
    // global is gone.
    panel.reset();
    EXPECT_EQ(RunMenus("assert(action_replay_lua_hud == nil)"), "");
}

// Resetting the zoom puts "ar_zoom_value[1]" back to 50 and gives the display's camera the base field of
// view (45 degrees) where the camera takes one: a perspective camera, or any camera never given one.
TEST_F(ActionReplayHud, ResettingTheZoomGivesTheDisplaysCameraItsBaseFieldOfView) {
    struct Case {
        bool perspective;
        bool fovSet;
        float expected;
    } cases[] = {{true, true, 45.0f}, {true, false, 45.0f}, {false, false, 45.0f}, {false, true, 60.0f}};
    for (const Case& c : cases) {
        auto camera = std::make_unique<QV::Camera>();
        camera->SetHorizontalFov(60.0f);
        camera->SetPerspective(c.perspective);
        // Written last, so the case's flag stands whatever the calls before it did to it.
        camera->SetFovSet(c.fovSet);
        log.camera0 = camera.get();
        // Starts away from 50, so that reading 50 afterwards proves the reset wrote it.
        Property("ar_zoom_value[1]")->setS32(80);
        panel->ResetZoom(0);
        EXPECT_EQ(S32("ar_zoom_value[1]"), 50);
        EXPECT_FLOAT_EQ(camera->GetFov(), c.expected) << c.perspective << c.fovSet;
        if (c.expected == 45.0f) {
            // The tangent belongs to the whole angle: tan 45 degrees is 1, whereas half the angle
            // would give about 0.41.
            EXPECT_NEAR(camera->GetFovTangent(), 1.0f, 1e-6f);
            EXPECT_TRUE(camera->IsFovSet());
        }
    }
    // The last case's camera died with its loop pass, so the pointer is cleared before the panel
    // is used again.
    log.camera0 = nullptr;
    Property("ar_zoom_value[1]")->setS32(80);
    panel->ResetZoom(3);  // a display without a camera: only the zoom
    EXPECT_EQ(S32("ar_zoom_value[1]"), 50);
}

// One rewind and fast-forward loop plays from the first rewind or fast-forward command to the first other
// command, however many such frames come; the next rewind starts a new one, and switching the panel off
// stops and lets go of it.
TEST_F(ActionReplayHud, TheRewindLoopPlaysWhileTheReplayRewindsOrFastForwards) {
    qv_test::TempFolder folder;
    const std::string wav = folder.Path() + "/loop.wav";
    const std::string bytes = qv_audio_test::SilentWav(22050, 2205);
    qv_test::WriteBytes(wav, std::vector<std::uint8_t>(bytes.begin(), bytes.end()));
    // The audio system and its hand-driven clock live in a child process, apart from the other
    // tests. Checks there use QV_CHILD_CHECK, since a gtest failure recorded in the child would
    // not reach the parent.
    qv_test::RunInChild([&] {
        qv_audio_test::StartManualClock(1000);
        QV_CHILD_CHECK(qv_Audio_Create(true, 16, 0));
        qvSoundBuffer* loop = qv_Audio_GetSoundBuffer(wav.c_str(), false, true, false, true, false);
        // Registers the buffer under the name the panel plays, which lets the test recognise the
        // panel's channel by its buffer.
        qv_SoundDefinition_AddVariation(qv_Audio_FindOrCreateSoundDefinition(CActionReplayLuaHud::kRewindSoundName), loop);
        qv_audio_test::StepClock(20);
        {
            // The inner scope ends the audio set-up before the buffer is released and the audio
            // system deleted.
            qvGameAudioSetup audio(nullptr);
            panel->Initialise();
            panel->SetActive(true);
            log.speed = -8.0f;
            Frame();
            qvSoundChannel* first = const_cast<qvSoundChannel*>(panel->GetRewindSound());
            QV_CHILD_CHECK(first && first->buffer == loop) << "a rewind starts the loop";
            // Keeps the channel readable after the panel gives up its own reference; it is also
            // one of the two counted below.
            qv_SoundChannel_AddRef(first);  // to watch it
            log.speed = 8.0f;
            Frame();
            QV_CHILD_CHECK(panel->GetRewindSound() == first) << "a fast forward keeps it playing";
            log.speed = 1.0f;
            Frame();
            QV_CHILD_CHECK(!panel->GetRewindSound() && first->references == 2) << "played on, it is let go";
            // The channel is checked for having finished only after the clock has moved and the
            // audio system has had an update.
            qv_audio_test::StepClock(20);
            qv_Audio_Update();
            QV_CHILD_CHECK(qv_SoundChannel_IsFinished(first)) << "and stopped";
            qv_SoundChannel_Release(first);
            // An ordinary rewind starts the loop too, not just the fastest one used above.
            log.speed = -2.0f;
            Frame();
            QV_CHILD_CHECK(panel->GetRewindSound() && !qv_SoundChannel_IsFinished(panel->GetRewindSound()))
                << "the next rewind plays it again";
            // No frame follows: switching off must let go of the sound at once.
            panel->SetActive(false);
            QV_CHILD_CHECK(!panel->GetRewindSound());
            panel.reset();
        }
        qv_SoundBuffer_Release(loop);
        qv_audio_test::SleepsPassTimeOnThisThread();
        qv_Audio_Delete();
    });
}

}  // namespace
