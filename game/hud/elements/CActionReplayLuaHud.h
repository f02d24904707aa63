// CActionReplayLuaHud ("action_replay_control_panel"): the action replay's control panel. While a replay
// plays back and the panel is on, it turns the replay's speed, position, executing command and camera
// into properties for the panel's menu ("action_replay_control_command[n]", "action_replay_camera_command",
// "ar_logo_animation", "ar_progress_slider_input_value", "ar_speed_slider_input_value"), turns the panel's
// progress slider into seeks and its speed slider (notches -2..2) into speeds and commands. The Lua object
// "action_replay_lua_hud" (class "ActionReplayLuaHud") forces commands and camera types, switches the
// panel, leaves the replay and reports the last command or camera; the tables
// "action_replay_control_panel_types" and "action_replay_controls" name the codes.
//
// Replay commands: 1 exit, 2 rewind, 3 fast forward, 4 pause, 5 pause and play, 6 pause and reverse,
// 9 frame retreat, 10 frame advance, 12 resume, 13 none.
//
// Threads: construction, Initialise, deletion and the Lua methods on the main thread, between game
// updates; Update in the race's replay update.
#pragma once

#include "game/hud/HudLua.h"
#include "game/hud/ILuaHudElement.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>

class CActionReplayLuaHud;
struct qvSoundChannel;
namespace QV {
class Camera;
}

// What the panel reads of and asks from the replay, the race and its first camera grip.
class IHudReplay {
public:
    virtual ~IHudReplay() = default;
    virtual bool IsPlayingBack() const = 0;
    // 0 while halted.
    virtual float GetSpeed() const = 0;
    // 0 to 1.
    virtual float GetPosition() const = 0;
    // The command being carried out (13: none).
    virtual std::int32_t GetExecutingCommand() const = 0;
    virtual float GetFastSpeed() const = 0;
    virtual float GetFastestSpeed() const = 0;
    // Seeks toward the fraction at the fastest speed, the command queue cleared.
    virtual void SeekForward(float fraction) = 0;
    virtual void SeekBackward(float fraction) = 0;
    virtual void EndSeek() = 0;
    virtual void SetSpeed(float speed) = 0;
    // Queues the command (forced: it stays the forced command).
    virtual void QueueCommand(std::int32_t command, bool forced) = 0;
    // No command is forced any more.
    virtual void ClearForcedCommand() = 0;
    // The first camera grip's current camera type (false without a grip).
    virtual bool GetCameraType(std::int32_t* type) const = 0;
    virtual void SwitchCamera(std::int32_t type) = 0;
    // The race leaves the replay (request code 2).
    virtual void RequestExit() = 0;
    // The camera the display of that view index looks through (null: no such view, or no camera).
    virtual QV::Camera* GetDisplayCamera(std::int32_t display) const = 0;
};

// The application's replay control, the current race and its first grip.
std::unique_ptr<IHudReplay> Hud_MakeReplay();

class CActionReplayLuaHudInterface : public QV::CLuaClass<CActionReplayLuaHudInterface> {
public:
    static constexpr const char* kLuaClassName = "ActionReplayLuaHud";
    static constexpr bool kLuaConstructible = false;
    static const QV::LuaClassMethod<CActionReplayLuaHudInterface> kLuaMethods[];

    explicit CActionReplayLuaHudInterface(CActionReplayLuaHud* owner) : owner(owner) {}
    ~CActionReplayLuaHudInterface() override;

    int ForceState(IStack& stack);
    int SetActive(IStack& stack);
    int ExitReplay(IStack& stack);
    int GetCurrentCommand(IStack& stack);
    int SetFov(IStack& stack);
    int ResetFov(IStack& stack);
    int OnButtonHeld(IStack& stack);

    CActionReplayLuaHud* owner;
};

class CActionReplayLuaHud : public ILuaHudElement {
public:
    static constexpr const char* kGlobalName = "action_replay_lua_hud";
    static constexpr std::int32_t kNoCommand = 13;
    static constexpr std::int32_t kNoCamera = 0xFFFF;
    static constexpr std::int32_t kDefaultZoom = 50;
    // The base field of view (degrees) of a display the panel keeps none for.
    static constexpr float kBaseFov = 45.0f;
    // The loop that plays from a rewind or fast-forward command to any other command, the panel switched
    // off or the panel's end.
    static constexpr const char* kRewindSoundName = "ar_rewindfastforward";

    // replay: null for the application's replay and the current race.
    explicit CActionReplayLuaHud(const IHudElementHost& hud, std::unique_ptr<IHudReplay> replay = nullptr);
    ~CActionReplayLuaHud() override;

    void Initialise() override;
    void Update(CGamePlayer& player, CPlayerAnnouncer& announcer) override;
    void UpdateAll(IHudElementHost&) override {}
    void Reset() override { m_active = false; }

    // The command and logo of a playback speed, with the fast and fastest speeds.
    static std::pair<std::int32_t, const char*> DescribeSpeed(float speed, float fast, float fastest);

    // Lua side.
    void ForceState(std::int32_t kind, std::int32_t value);
    void SetActive(bool active);
    void ExitReplay() { m_replay->RequestExit(); }
    std::int32_t GetCurrentCommand(std::int32_t kind) const { return kind == 1 ? m_lastCommand : m_lastCamera; }
    void OnButtonHeld(std::int32_t state, std::int32_t button);
    // "ar_zoom_value[1]" back to 50, and the display's camera back to its base field of view where the
    // camera takes one (a perspective camera, or one never given a field of view).
    void ResetZoom(std::int32_t display);

    bool IsActive() const { return m_active; }
    std::int32_t GetSeekDirection() const { return m_seekDirection; }
    // The playing loop (one reference held), or null.
    const qvSoundChannel* GetRewindSound() const { return m_rewindSound; }

private:
    void ForceCommand(std::int32_t command);
    void StartRewindSound();
    void StopRewindSound();

    const IHudElementHost& m_hud;
    std::unique_ptr<IHudReplay> m_replay;
    CActionReplayLuaHudInterface m_interface{this};
    bool m_active = false;
    std::int32_t m_lastCommand = kNoCommand;
    std::int32_t m_lastCamera = kNoCamera;
    float m_progress = 0.0f;
    std::int32_t m_seekDirection = 0;
    std::int32_t m_currentCommand = kNoCommand;
    std::int32_t m_zoom = kDefaultZoom;
    // Display index -> base field of view in degrees; nothing records one, so every display has 45.
    std::map<std::int32_t, float> m_cameraBaseFov;
    qvSoundChannel* m_rewindSound = nullptr;
};
