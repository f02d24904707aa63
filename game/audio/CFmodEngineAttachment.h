// A vehicle's engine sound: the rig attachment "DynamicsFmodEngine". It plays the event "engine_main" of
// the event group named after the engine (its "engine" parameter) and drives the event's "rpm", "load"
// and "speed" from the rig's controls each step, smoothed by the attachment's parameters. It also plays
// the "<engine>_startup" sound as the engine starts, pauses the event while the engine or the exhaust is
// destroyed (and starts again once repaired), adds the turbo DSP while "TURBO" is non-zero, and keeps the
// lump "FMODEngineLump" at the engine part so the event sounds from there.
//
// Life: load (once) -> arm countdown -> wait (five steps once the engines' start gate is open) -> start ->
// running <-> dead. A split-half vehicle never loads. Reset goes back to the countdown.
//
// Two process-wide switches: the start gate (opened by the race, closed by "cleanupeverytime") and the
// limiter of every engine (which holds the revs at their minimum).
//
// Threads: the rigs' non-peer pass (the main thread); the event calls queue to the audio thread.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "engine/dynamics/rig/qv_DynRig.h"
#include "engine/maths/vector/qv_MathsTypes.h"
#include "game/vehicles/structure/shape/PartAnchor.h"

namespace QV {
class Lump;
class qvAudioBaseDSP;
}  // namespace QV
class qvFMODProxy_Event;
class qvFMODProxy_EventParameter;
struct qvSoundChannel;
struct qvSoundDefinition;
class CVehicle;
class CVehiclePart;

class CFmodEngineAttachment final : public qvDynRigAttachment {
public:
    static constexpr std::int32_t kStartSteps = 5;
    static constexpr float kMinimumRevsFloor = 700.0f;
    static constexpr float kMaximumRevsShare = 0.98f;
    static constexpr float kMphPerMetrePerSecond = 2.23694f;

    CFmodEngineAttachment();
    ~CFmodEngineAttachment() override;

    int Initialise(void* parameters) override;
    void Prerender() override {}
    // The step: the state machine (or, in replay playback, only the event's placing), then the lump.
    void PrerenderNonPeer() override;
    void BindControls() override;
    void Reset() override;
    void HandleCommand(const char* command) override;

    static void OpenStartGate();
    static void CloseStartGate();
    static bool IsStartGateOpen();
    static void LimitAllEngines();
    static void UnlimitAllEngines();
    static bool AreAllEnginesLimited();

    // ---- What the step arrived at ----
    const std::string& GetEngineName() const { return m_engineName; }
    qvFMODProxy_Event* GetEvent() const { return m_event; }
    float GetMinimumRevs() const { return m_minimumRevs; }
    float GetMaximumRevs() const { return m_maximumRevs; }
    float GetTargetRevs() const { return m_targetRevs; }
    float GetSmoothedRevs() const { return m_smoothedRevs; }
    float GetSmoothedLoad() const { return m_smoothedLoad; }
    float GetLastTurbo() const { return m_lastTurbo; }
    QV::qvAudioBaseDSP* GetTurboDSP() const { return m_turbo; }
    qvSoundChannel* GetStartupChannel() const { return m_startupChannel; }
    QV::Lump* GetEngineLump() const { return m_lump.get(); }
    std::int32_t GetCountdown() const { return m_countdown; }
    bool IsRunning() const { return m_state == &CFmodEngineAttachment::StateRunning; }
    bool IsDead() const { return m_state == &CFmodEngineAttachment::StateDead; }
    bool IsIdle() const { return m_state == &CFmodEngineAttachment::StateIdle; }

private:
    using StateHandler = void (CFmodEngineAttachment::*)();

    void StateLoad();
    void StateIdle() {}
    void StateArm();
    void StateWait();
    void StateStart();
    void StateRunning();
    void StateDead();

    void Load();
    void SetUp();
    void EngineStep();
    void PlaceEvent();
    void ApplyTurbo(float turbo);
    void StopTurbo();
    void PlayStartup();
    void ReleaseStartup();
    void FollowEnginePart();
    bool EngineDestroyed() const;
    float Control(const qvDynRigControl* control) const { return control ? control->GetFloat() : 0.0f; }

    StateHandler m_state = &CFmodEngineAttachment::StateLoad;
    qvDynRigControl* m_gear = nullptr;
    qvDynRigControl* m_windSpeed = nullptr;
    qvDynRigControl* m_transmissionSpeed = nullptr;
    qvDynRigControl* m_revs = nullptr;
    qvDynRigControl* m_load = nullptr;
    qvDynRigControl* m_engineDamage = nullptr;
    qvDynRigControl* m_exhaustDamage = nullptr;
    qvDynRigControl* m_splitHalf = nullptr;
    qvDynRigControl* m_turboControl = nullptr;
    qvSoundDefinition* m_startup = nullptr;
    qvSoundChannel* m_startupChannel = nullptr;  // one reference while held
    qvFMODProxy_Event* m_event = nullptr;        // owned: released through the proxy
    float m_minimumRevs = 0.0f;
    float m_maximumRevs = 0.0f;
    float m_loadMinimum = 0.6f;
    float m_loadMaximum = 0.99f;  // read; the step's upper bound is fixed
    float m_rpmSmoothing = 0.35f;
    float m_offLoadRate = 15.0f;
    float m_onLoadRate = 0.45f;
    float m_targetRevs = 0.0f;
    float m_smoothedRevs = 0.0f;
    float m_smoothedLoad = 0.5f;
    float m_maximumSpeed = 200.0f;
    std::string m_engineName;
    CVehicle* m_vehicle = nullptr;
    CVehiclePart* m_enginePart = nullptr;
    std::unique_ptr<QV::Lump> m_lump;
    std::unique_ptr<PartAnchor> m_anchor;
    qvV3 m_lastAnchor{};
    std::int32_t m_countdown = kStartSteps;
    std::uint8_t m_setUp = 0;
    std::uint8_t m_limiter = 0;
    qvFMODProxy_EventParameter* m_rpm = nullptr;
    qvFMODProxy_EventParameter* m_loadParameter = nullptr;
    qvFMODProxy_EventParameter* m_speed = nullptr;
    QV::qvAudioBaseDSP* m_turbo = nullptr;
    float m_lastTurbo = 0.0f;  // 0: the turbo DSP is not on the event
};
