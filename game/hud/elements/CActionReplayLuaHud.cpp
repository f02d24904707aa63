/*
 * Drives the replay control panel in both directions each update: slider properties become seeks,
 * speeds and queued commands, and the replay's resulting state is written back to the panel's
 * properties. ControlReplay adapts the replay control, the race and its camera grip to IHudReplay,
 * so the element never calls them directly. Update first reads the replay, then lets the progress
 * slider act, then the speed slider, and last publishes what changed; a seek issued in an update
 * keeps the speed slider from acting in it. Lua calls arrive through the interface object and
 * reach the same replay and the same last-command state. Update does nothing until
 * SetActive(true), since Initialise leaves the panel off.
 */
#include "game/hud/elements/CActionReplayLuaHud.h"

#include "engine/audio/setup/qv_GameAudioSetup.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Camera.h"
#include "engine/content/lump/qv_Viewport.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/scripting/stack/qv_IStack.h"
#include "engine/scripting/state/qv_Lua.h"
#include "engine/system/diag/qv_Assert.h"
#include "engine/ui/properties/qv_ZorvProperty.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/IGameApplication.h"
#include "game/core/race/ICurrentRace.h"
#include "game/core/settings/SettingKey.h"
#include "game/graphics/CGraphics.h"
#include "game/hud/IHudElementHost.h"
#include "game/hud/CPlayerAnnouncer.h"
#include "game/race/CActionReplayConfig.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/CGameRace.h"

#include <mutex>
#include <tuple>
#include <utility>

namespace {

QV_DEFINE_SETTING_KEY(CameraCommandKey, "action_replay_camera_command")
QV_DEFINE_SETTING_KEY(LogoKey, "ar_logo_animation")
QV_DEFINE_SETTING_KEY(ProgressActiveKey, "ar_progress_slider_active")
QV_DEFINE_SETTING_KEY(ProgressChangeKey, "ar_progress_slider_active_change")
QV_DEFINE_SETTING_KEY(ProgressInputKey, "ar_progress_slider_input_value")
QV_DEFINE_SETTING_KEY(SpeedActiveKey, "ar_speed_slider_active")
QV_DEFINE_SETTING_KEY(SpeedInputKey, "ar_speed_slider_input_value")
QV_DEFINE_SETTING_KEY(ZoomKey, "ar_zoom_value[1]")

// Speeds this close to a bound count as reaching it.
constexpr float kQvReplaySpeedSlack = 0.00005f;
// The race leaves the replay on this request code.
constexpr int kQvLeaveReplayRequest = 2;

// A property of type 0 counts as having no value, so callers get null both for that and for a
// missing property and need a single test.
const CZorvProperty* ReplayValue(SettingKey key) {
    const CZorvProperty* property = Hud_PropertyByKey(key);
    return property && property->getType() != 0 ? property : nullptr;
}

bool ReplayBool(SettingKey key) {
    const CZorvProperty* property = ReplayValue(key);
    return property && property->getBool();
}

// The write is dropped when the key has no property; the type is not tested as in ReplayValue, so
// a property still without a value can be given its first one here.
void ReplayFloat(SettingKey key, float value) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) property->setFloat(value);
}

void ReplayS32(SettingKey key, std::int32_t value) {
    if (CZorvProperty* property = Hud_PropertyByKey(key)) property->setS32(value);
}

// The replay of the application's control, the current race and its first grip.
class ControlReplay : public IHudReplay {
public:
    bool IsPlayingBack() const override { return Control() && qv_AR_IsPlayingBack(); }
    float GetSpeed() const override { return Control() ? Control()->GetReplaySpeed() : 0.0f; }
    float GetPosition() const override { return Control() ? Control()->GetPlayFraction() : 0.0f; }
    std::int32_t GetExecutingCommand() const override {
        return Control() ? Control()->GetLastCommand() : CActionReplayLuaHud::kNoCommand;
    }
    float GetFastSpeed() const override { return CActionReplayControl::SettingsOf(CActionReplayConfig::Current()).fastRate; }
    float GetFastestSpeed() const override {
        return CActionReplayControl::SettingsOf(CActionReplayConfig::Current()).gotoFastRate;
    }
    void SeekForward(float fraction) override {
        if (CActionReplayControl* control = Control()) {
            control->SeekForwardToward(fraction);
            control->ClearCommands();
        }
    }
    void SeekBackward(float fraction) override {
        if (CActionReplayControl* control = Control()) {
            control->SeekBackwardToward(fraction);
            control->ClearCommands();
        }
    }
    // The slider let go at the position: the replay waits there.
    void EndSeek() override {
        if (CActionReplayControl* control = Control()) control->Halt();
    }
    void SetSpeed(float speed) override {
        if (CActionReplayControl* control = Control()) control->SetSpeed(speed);
    }
    void QueueCommand(std::int32_t command, bool forced) override {
        if (CActionReplayControl* control = Control()) control->PostCommand(command, forced);
    }
    void ClearForcedCommand() override {
        if (CActionReplayControl* control = Control()) control->ReleaseHeldCommand();
    }
    // *type is written only when the result is true, so callers must test the result before they
    // use it.
    bool GetCameraType(std::int32_t* type) const override {
        const CGameCameraGrip* grip = Grip();
        if (!grip) return false;
        *type = grip->GetCameraType();
        return true;
    }
    void SwitchCamera(std::int32_t type) override {
        if (CGameCameraGrip* grip = Grip()) grip->SetCameraType(type);
    }
    void RequestExit() override {
        if (CGameRace* race = CGameRace::GetCurrent()) race->SetActionReplayRequest(kQvLeaveReplayRequest);
    }
    QV::Camera* GetDisplayCamera(std::int32_t display) const override {
        IGameApplication* application = IGameApplication::GetInstance();
        const CGraphics* graphics = application ? application->GetGraphics() : nullptr;
        const QV::Viewport* view = graphics ? graphics->GetView(display) : nullptr;
        return view ? view->GetCamera() : nullptr;
    }

private:
    // Looked up again on every call and never kept, so the adapter holds no pointer that could
    // outlive the control; each caller handles null by doing nothing or returning a neutral value.
    static CActionReplayControl* Control() { return Race_GetReplayControl(); }
    static CGameCameraGrip* Grip() {
        const ICurrentRace* race = ICurrentRace::Get();
        return race ? race->GetCameraGrip(0) : nullptr;
    }
};

}  // namespace

std::unique_ptr<IHudReplay> Hud_MakeReplay() { return std::make_unique<ControlReplay>(); }

// ---- Lua interface ------------------------------------------------------------------------------------------

const QV::LuaClassMethod<CActionReplayLuaHudInterface> CActionReplayLuaHudInterface::kLuaMethods[] = {
    {"force_state", &CActionReplayLuaHudInterface::ForceState},
    {"set_active", &CActionReplayLuaHudInterface::SetActive},
    {"exit_replay", &CActionReplayLuaHudInterface::ExitReplay},
    {"get_current_command", &CActionReplayLuaHudInterface::GetCurrentCommand},
    {"set_fov", &CActionReplayLuaHudInterface::SetFov},
    {"reset_fov", &CActionReplayLuaHudInterface::ResetFov},
    {"on_button_held", &CActionReplayLuaHudInterface::OnButtonHeld},
    {nullptr, nullptr},
};

// Runs while the object is still whole, so that Lua wraps are released before the address they
// refer to goes away.
CActionReplayLuaHudInterface::~CActionReplayLuaHudInterface() {
    Wraps().ReleaseAll(static_cast<QV::CLuaSimpleClass<CActionReplayLuaHudInterface>*>(this));
}

int CActionReplayLuaHudInterface::ForceState(IStack& stack) {
    qvS32 kind = 0, value = 0;
    stack.get_qvS32(kind).get_qvS32(value);
    owner->ForceState(kind, value);
    return 0;
}

int CActionReplayLuaHudInterface::SetActive(IStack& stack) {
    bool active = false;
    stack.get_qvBool(active);
    owner->SetActive(active);
    return 0;
}

int CActionReplayLuaHudInterface::ExitReplay(IStack&) {
    owner->ExitReplay();
    return 0;
}

// Kind 1 reports the last command and any other kind the last camera type. Before the first update
// has published them these are 13 and 0xFFFF. The returned 1 tells Lua that one result is on the
// stack.
int CActionReplayLuaHudInterface::GetCurrentCommand(IStack& stack) {
    qvS32 kind = 0;
    stack.get_qvS32(kind);
    stack.push_qvS32(owner->GetCurrentCommand(kind));
    return 1;
}

// The camera index and zoom are read and change nothing: the cameras keep no zoom of the panel's.
int CActionReplayLuaHudInterface::SetFov(IStack& stack) {
    // Drops every argument, which leaves the stack empty for a method that returns no results.
    lua_settop(static_cast<QV::CLuaStack&>(stack).getState(), 0);
    return 0;
}

int CActionReplayLuaHudInterface::ResetFov(IStack& stack) {
    lua_settop(static_cast<QV::CLuaStack&>(stack).getState(), 0);
    return 0;
}

int CActionReplayLuaHudInterface::OnButtonHeld(IStack& stack) {
    qvS32 state = 0, button = 0;
    stack.get_qvS32(state).get_qvS32(button);
    owner->OnButtonHeld(state, button);
    return 0;
}

// ---- Element ----------------------------------------------------------------------------------------------

CActionReplayLuaHud::CActionReplayLuaHud(const IHudElementHost& hud, std::unique_ptr<IHudReplay> replay)
    : m_hud(hud), m_replay(replay ? std::move(replay) : Hud_MakeReplay()) {
    if (QV::CLua* lua = Hud_GetMenusLua()) {
        // The tables are built on the raw state, so the Lua lock is held for the whole block; it
        // is released at the end of the block, before the object is published below.
        std::lock_guard<QV::CLuaLock> lock(*lua->GetLuaLock());
        lua_State* L = lua->GetLuaState();
        lua_createtable(L, 0, 2);
        for (const auto& [name, value] : {std::pair<const char*, int>{"playback", 1}, {"camera", 2}}) {
            // The pushed value lies above the table, hence index -2; lua_setfield pops it again
            // and lua_setglobal pops the table, so the stack ends at the height it started from.
            lua_pushinteger(L, value);
            lua_setfield(L, -2, name);
        }
        lua_setglobal(L, "action_replay_control_panel_types");
        lua_createtable(L, 0, 9);
        for (const auto& [name, value] : {std::pair<const char*, int>{"rewind", 2}, {"fast_forward", 3}, {"pause", 4},
                                          {"pause_play", 5}, {"pause_reverse", 6}, {"frame_retreat", 9},
                                          {"frame_advance", 10}, {"resume", 12}, {"exit", 1}}) {
            lua_pushinteger(L, value);
            lua_setfield(L, -2, name);
        }
        lua_setglobal(L, "action_replay_controls");
    }
    Hud_PublishLuaObject(kGlobalName, &m_interface);
}

// The loop is stopped and its reference given back first; the global is cleared while m_interface
// still exists, because the interface is a member and dies right after this body.
CActionReplayLuaHud::~CActionReplayLuaHud() {
    SetActive(false);
    Hud_ClearLuaGlobal(kGlobalName);
}

// Codes and logos go by bands, tested from the outermost inwards because a fastest speed also
// passes the test for fast. With fast 4 and fastest 16: 16 gives 3 "fastest_forward", 4 gives 3
// "play", 1 gives 12 "play", 0 gives 4 "paused", -1 gives 6 "rewind", -4 gives 2 "rewind" and -16
// gives 2 "fastest_rewind". Code 13 is never returned.
std::pair<std::int32_t, const char*> CActionReplayLuaHud::DescribeSpeed(float speed, float fast, float fastest) {
    if (speed >= -kQvReplaySpeedSlack && speed <= kQvReplaySpeedSlack) return {4, "paused"};
    if (speed > 0.0f) {
        if (speed >= fastest - kQvReplaySpeedSlack) return {3, "fastest_forward"};
        if (speed >= fast - kQvReplaySpeedSlack) return {3, "play"};
        return {12, "play"};
    }
    // The mirror of the forward test: slack - fastest is -(fastest - slack), so with fastest 16
    // anything at or below -15.99995 counts.
    if (speed <= kQvReplaySpeedSlack - fastest) return {2, "fastest_rewind"};
    if (speed <= kQvReplaySpeedSlack - fast) return {2, "rewind"};
    return {6, "rewind"};
}

void CActionReplayLuaHud::Initialise() {
    m_active = false;
    // Neither value matches a command that Update can arrive at or a usual camera type, so the
    // first active update sees a change and publishes both.
    m_lastCommand = kNoCommand;
    m_lastCamera = kNoCamera;
    m_progress = 0.0f;
    m_seekDirection = 0;
    if (const CZorvProperty* zoom = ReplayValue(ZoomKey())) m_zoom = zoom->getS32();
    std::int32_t camera = 0;
    if (!m_replay->GetCameraType(&camera)) return;
    // Each local player's panel starts on the current camera (by the HUD index its updates use).
    for (const auto& [player, announcer] : m_hud.GetAnnouncers())
        ReplayS32(HudKey("action_replay_control_command[", announcer->GetIndex()), camera);
}

// Switching off must end the loop here because Update returns early while inactive and would not
// stop it. Switching on starts no sound; that waits for Update to see a rewind or fast-forward
// command.
void CActionReplayLuaHud::SetActive(bool active) {
    m_active = active;
    if (!active) StopRewindSound();
}

void CActionReplayLuaHud::StartRewindSound() {
    if (m_rewindSound) return;
    const qvGameAudioSetup* audio = qv_GameAudioSetup_Get();
    qvSoundChannel* channel = audio ? audio->PlaySoundByName(kRewindSoundName) : nullptr;
    // A sound that could not be played is tried again at the next rewind or fast-forward frame.
    if (!channel) return;
    // Our own reference keeps the channel valid until StopRewindSound, even if the sound ends by
    // itself before that.
    qv_SoundChannel_AddRef(channel);
    m_rewindSound = channel;
}

void CActionReplayLuaHud::StopRewindSound() {
    if (!m_rewindSound) return;
    // Stop comes before Release, since the release may give up the last reference. Clearing the
    // pointer makes a second call harmless and lets StartRewindSound play again.
    qv_SoundChannel_Stop(m_rewindSound);
    qv_SoundChannel_Release(m_rewindSound);
    m_rewindSound = nullptr;
}

// Forgetting m_currentCommand keeps the speed slider from posting an older command again after
// this one. The command is queued unforced, so it does not become the held command.
void CActionReplayLuaHud::ForceCommand(std::int32_t command) {
    QV_ASSERT_MSG(m_replay, "a replay command is forced on the replay the element shows");
    m_currentCommand = kNoCommand;
    m_replay->QueueCommand(command, false);
}

void CActionReplayLuaHud::ForceState(std::int32_t kind, std::int32_t value) {
    if (kind == 1) ForceCommand(value);
    if (kind == 2) m_replay->SwitchCamera(value);
}

// Only the frame steps, 9 back and 10 forward, react to a held button, and each call with state 1
// queues one more step.
void CActionReplayLuaHud::OnButtonHeld(std::int32_t state, std::int32_t button) {
    if (state == 1 && (button == 9 || button == 10)) ForceCommand(button);
}

void CActionReplayLuaHud::ResetZoom(std::int32_t display) {
    ReplayS32(ZoomKey(), kDefaultZoom);
    m_zoom = kDefaultZoom;
    QV::Camera* camera = m_replay->GetDisplayCamera(display);
    // The zoom value is already reset at this point, so a missing or unsuitable camera skips only
    // the field of view.
    if (!camera || !(camera->IsPerspective() || !camera->IsFovSet())) return;
    const auto base = m_cameraBaseFov.find(display);
    camera->SetHorizontalFov(base != m_cameraBaseFov.end() ? base->second : kBaseFov);
    camera->SetFovSet(true);
}

// All replay readings are taken before anything is changed, so p and s describe the replay as it
// was before this update's seeks and speed changes.
void CActionReplayLuaHud::Update(CGamePlayer&, CPlayerAnnouncer& announcer) {
    if (!m_active || !m_replay->IsPlayingBack()) return;
    const float fast = m_replay->GetFastSpeed();
    const float fastest = m_replay->GetFastestSpeed();
    const float s = m_replay->GetSpeed();
    std::int32_t cmd = m_replay->GetExecutingCommand();
    const CZorvProperty* change = ReplayValue(ProgressChangeKey());
    // Without a value the slider was never moved.
    float v = change ? change->getFloat() : -1.0f;
    const float p = m_replay->GetPosition();
    // A command that executes during a seek breaks it off: the target becomes the position of the
    // previous update, so m_progress must not be overwritten before this line. Seeking forward
    // with 0.40 then and 0.405 now, the target 0.40 lies within 0.01 of the position and the
    // branch below ends the seek.
    if (m_seekDirection != 0 && cmd != kNoCommand) v = m_progress * 100.0f;
    const char* logo = "";
    // Frame steps keep their own codes, because a speed alone cannot tell them from a pause or
    // slow play; every other command is replaced by what the speed shows.
    if (cmd != 9 && cmd != 10) std::tie(cmd, logo) = DescribeSpeed(s, fast, fastest);

    // The progress slider.
    m_progress = p;
    std::int32_t r = 0;
    if (v >= 0.0f && ReplayBool(ProgressActiveKey())) {
        const float t = v * 0.01f;
        // The slider counts in percent, the replay in fractions, with 0.01 either side of the
        // position counted as arrived. A seek keeps its direction: for target 60 and position 0.50
        // it runs forward, and if the next update finds 0.63 it ends there instead of turning
        // back, which could go on swinging around the target.
        if (t > p + 0.01f && m_seekDirection != -1) {
            m_replay->SeekForward(t);
            cmd = 3;
            logo = "fastest_forward";
            m_seekDirection = 1;
            r = 1;
        } else if (t < p - 0.01f && m_seekDirection != 1) {
            m_replay->SeekBackward(t);
            cmd = 2;
            logo = "fastest_rewind";
            m_seekDirection = -1;
            r = -1;
        } else {
            m_replay->EndSeek();
            // The slider is put where the replay really stopped, not where it was dragged, and its
            // active flag is cleared so that the next update does not start from the old target.
            // Direction 0 leaves the next seek free to go either way.
            ReplayFloat(ProgressChangeKey(), p * 100.0f);
            m_seekDirection = 0;
            if (CZorvProperty* active = Hud_PropertyByKey(ProgressActiveKey())) active->setBool(false);
        }
    }
    ReplayFloat(ProgressInputKey(), p * 100.0f);

    // The speed slider.
    const bool speedHeld = ReplayBool(SpeedActiveKey());
    // r is not 0 when a seek was issued above; a speed set now would compete with it.
    if (speedHeld && r == 0) {
        const CZorvProperty* notchValue = ReplayValue(SpeedInputKey());
        const std::int32_t notch = notchValue ? notchValue->getS32() : 0;
        const std::int32_t before = cmd;
        float speed = static_cast<float>(notch);
        bool force = false;
        // Notches -2 and 2 stand for the configured fast speed and hold command 2 or 3 as forced;
        // -1, 0 and 1 are the speed itself and release the forced command. Any other notch is used
        // as the speed and leaves m_currentCommand as it was.
        switch (notch) {
            case -2:
                speed = -fast;
                m_currentCommand = 2;
                force = true;
                break;
            case -1:
            case 1:
                speed = static_cast<float>(notch);
                m_currentCommand = kNoCommand;
                m_replay->ClearForcedCommand();
                break;
            case 0:
                speed = 0.0f;
                m_currentCommand = kNoCommand;
                m_replay->ClearForcedCommand();
                break;
            case 2:
                speed = fast;
                m_currentCommand = 3;
                force = true;
                break;
            default:
                break;
        }
        // The code comes from the requested speed, not from s, which still holds the old one.
        // SetSpeed is called only when the code changes: with fast 4 and the replay at 4, notch 2
        // gives 3 again and calls nothing, while notch 1 gives 12 and sets speed 1.
        std::tie(cmd, logo) = DescribeSpeed(speed, fast, fastest);
        if (cmd != before) m_replay->SetSpeed(speed);
        // Posted again in every update while the slider stays on notch -2 or 2; the other in-range
        // notches have cleared the command.
        if (m_currentCommand != kNoCommand) m_replay->QueueCommand(m_currentCommand, force);
    } else {
        if (!speedHeld && r == 0 && cmd != 9 && cmd != 10) std::tie(cmd, logo) = DescribeSpeed(s, fast, fastest);
        std::int32_t shown = 0;
        // The way back from command to notch, so the slider follows the replay while nobody holds
        // it. A seek uses r because s was read before it and may still have the old sign: seeking
        // backward gives -2 even if s was 1. Commands not listed here, such as pause and the frame
        // steps, show 0.
        if (cmd == 2 || cmd == 3) shown = r != 0 ? r * 2 : (s > 0.0f ? 2 : -2);
        if (cmd == 5 || cmd == 6 || cmd == 11 || cmd == 12) shown = s > 0.0f ? 1 : (s < 0.0f ? -1 : 0);
        ReplayS32(SpeedInputKey(), shown);
        m_currentCommand = cmd;
    }

    // Going from 2 straight to 3 keeps the loop that is playing, since StartRewindSound returns
    // when a channel is held.
    if (cmd != m_lastCommand) {
        m_lastCommand = cmd;
        ReplayS32(HudKey("action_replay_control_command[", announcer.GetIndex()), cmd);
        if (cmd == 2 || cmd == 3) {
            StartRewindSound();
        } else {
            StopRewindSound();
        }
    }
    if (CZorvProperty* property = Hud_PropertyByKey(LogoKey())) property->setString(logo);
    std::int32_t camera = 0;
    if (m_replay->GetCameraType(&camera) && camera != m_lastCamera) {
        m_lastCamera = camera;
        ReplayS32(CameraCommandKey(), camera);
    }
    const CZorvProperty* zoom = ReplayValue(ZoomKey());
    // A missing value falls back to 50 here, whereas Initialise keeps the zoom it had.
    m_zoom = zoom ? zoom->getS32() : kDefaultZoom;
}
