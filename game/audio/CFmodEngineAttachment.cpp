/*
 * Runs one vehicle's engine sound as a small state machine, one handler per non-peer step, so a
 * change of state takes effect on the next step. Loading creates the event, its parameters and a
 * bypassed turbo DSP once; later starts reuse them. While running, the engine step turns the rig's
 * controls into smoothed revs and load, places the event at the engine lump and adjusts the turbo.
 * The gate and the limiter at the top are shared by all instances. BindControls has to come before
 * the steps, because a control that is still null reads as 0.
 */
#include "game/audio/CFmodEngineAttachment.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <strings.h>

#include "engine/audio/dsp/qv_AudioBaseDSP.h"
#include "engine/audio/dsp/qv_AudioDSPUnits.h"
#include "engine/audio/proxies/qv_FMODProxy.h"
#include "engine/audio/proxies/qv_FMODProxy_Event.h"
#include "engine/audio/proxies/qv_FMODProxy_EventSystem.h"
#include "engine/audio/system/qv_SoundDefinition.h"
#include "engine/audio/system/qv_SoundChannel.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/text/qv_TextKeyValue.h"
#include "engine/system/time/qv_Time.h"
#include "game/vehicles/structure/model/CVehiclePart.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

namespace {

// Shared by all engine attachments in the process. Being atomic, they can be set on one thread and
// read on another without a lock.
std::atomic<bool> g_startGate{false};
std::atomic<bool> g_limitAll{false};

// ENGINE_REVS is used as a fraction of the rev range. Below this fraction, and with no negative
// load, the smoothed load is pinned to its minimum.
constexpr float kIdleRevs = 0.025f;
constexpr float kLoadCeiling = 0.99f;
constexpr float kLumpHeight = 1.5f;
constexpr float kTurboBuffers = 3.0f;
// Pitch gained per unit of turbo: a turbo of 0.6 plays the event at 0.6 * 0.5 + 1 = 1.3 times its
// pitch.
constexpr float kTurboPitchPerUnit = 0.5f;
// The layer's event property that the engine event sets for itself alone (its meaning is the layer's).
constexpr int kEngineEventProperty = 11;
constexpr int kEngineEventPropertyValue = 16;
constexpr int kTurboEchoVolume = 0;
constexpr int kTurboBufferCount = 1;

// Null arguments or a null definition give an empty text, in which no key is found, so the
// defaults from the header stay.
std::string AttachmentText(void* parameters) {
    const auto* args = static_cast<const qvDynRigAttachmentArgs*>(parameters);
    return args && args->definition ? args->definition : "";
}

// A key that is absent keeps the default (the reader would write 0 first).
void ReadFloat(const std::string& text, const char* key, float* out) {
    if (qv_Text_HasKey(text, key)) qv_Text_GetFloat(text, key, out);
}

qvFMOD::Vector ToLayer(const qvV3& v) { return qvFMOD::Vector{v.x, v.y, v.z}; }

}  // namespace

CFmodEngineAttachment::CFmodEngineAttachment() = default;

CFmodEngineAttachment::~CFmodEngineAttachment() {
    ReleaseStartup();
    if (m_turbo) {
        // A non-zero last turbo marks the DSP as attached to the event. It is detached before its
        // unit is released, and the event goes last.
        if (m_lastTurbo != 0.0f) {
            m_turbo->SetBypass(true);
            m_turbo->RemoveFromMixer();
        }
        m_turbo->ReleaseUnit();
        m_turbo = nullptr;
    }
    if (m_event) m_event->Release();
    m_event = nullptr;
    // The lump leaves the vehicle's tree with its destruction.
}

// ---- The switches ----------------------------------------------------------------------------------------

void CFmodEngineAttachment::OpenStartGate() { g_startGate = true; }
void CFmodEngineAttachment::CloseStartGate() { g_startGate = false; }
bool CFmodEngineAttachment::IsStartGateOpen() { return g_startGate; }
void CFmodEngineAttachment::LimitAllEngines() { g_limitAll = true; }
void CFmodEngineAttachment::UnlimitAllEngines() { g_limitAll = false; }
bool CFmodEngineAttachment::AreAllEnginesLimited() { return g_limitAll; }

// ---- The rig's calls ------------------------------------------------------------------------------------

int CFmodEngineAttachment::Initialise(void* parameters) {
    const std::string text = AttachmentText(parameters);
    std::string name;
    if (qv_Text_GetValue(&name, "engine", text)) m_engineName = name;
    ReadFloat(text, "rpmsmooth", &m_rpmSmoothing);
    ReadFloat(text, "onloadsmooth", &m_onLoadRate);
    ReadFloat(text, "offloadsmooth", &m_offLoadRate);
    ReadFloat(text, "loadmin", &m_loadMinimum);
    ReadFloat(text, "loadmax", &m_loadMaximum);
    ReadFloat(text, "max_speed", &m_maximumSpeed);
    // The two rev limits read here hold until Load finds the event's rpm parameter; its range then
    // replaces them.
    ReadFloat(text, "max_revs", &m_maximumRevs);
    ReadFloat(text, "min_revs", &m_minimumRevs);
    return 0;
}

void CFmodEngineAttachment::BindControls() {
    if (!rig) return;
    m_gear = rig->GetControl("GEAR");
    m_windSpeed = rig->GetControl("WIND_SPEED");
    m_transmissionSpeed = rig->GetControl("TRANSMISSION_SPEED");
    m_revs = rig->GetControl("ENGINE_REVS");
    m_load = rig->GetControl("ENGINE_LOAD");
    m_engineDamage = rig->GetControl("ENGINE_DAMAGE");
    m_exhaustDamage = rig->GetControl("EXHAUST_DAMAGE");
    m_splitHalf = rig->GetControl("IS_SPLIT_HALF");
    m_turboControl = rig->GetControl("TURBO");
    m_vehicle = dynamic_cast<CVehicle*>(rig->GetDelegate());
    // When the rig's delegate is not a vehicle, the vehicle is looked for through the lump of the
    // rig's body. Without either, the lump can still hang from the body's lump below.
    if (!m_vehicle && rig->GetBody()) m_vehicle = Lump_GetVehicle(rig->GetBody()->lump);
    if (!m_lump) m_lump = std::make_unique<QV::Lump>("FMODEngineLump");
    // Keeps the lump's x and z and only lifts it to a provisional height; SetUp later moves it to
    // the centre of the engine part.
    qvV3 position{m_lump->localMatrix.m[3][0], kLumpHeight, m_lump->localMatrix.m[3][2]};
    m_lump->SetPosition(position);
    m_lump->MarkMatrixDirty();
    QV::Lump* parent = m_vehicle ? m_vehicle->GetLump() : (rig->GetBody() ? rig->GetBody()->lump : nullptr);
    if (parent) parent->AttachChild(m_lump.get());
}

void CFmodEngineAttachment::HandleCommand(const char* command) {
    if (!command) return;
    if (strcasecmp(command, "cleanupeverytime") == 0) {
        // The gate belongs to the whole process, so this command on one vehicle holds every engine
        // that is still in StateWait.
        CloseStartGate();
        Reset();
    } else if (strcasecmp(command, "cleanup") == 0) {
        m_anchor.reset();
        // Without an engine part FollowEnginePart returns at once, so the later steps no longer
        // read the vehicle's structure through the anchor.
        m_enginePart = nullptr;
        if (m_lump) m_lump->Detach();
    } else if (strcasecmp(command, "setlimiter") == 0) {
        m_limiter = 1;
    } else if (strcasecmp(command, "unsetlimiter") == 0) {
        m_limiter = 0;
    } else if (strcasecmp(command, "setup") == 0) {
        if (!m_setUp) SetUp();
    }
}

void CFmodEngineAttachment::Reset() {
    if (m_event) m_event->Stop();
    ReleaseStartup();
    // Back to the countdown and not to StateLoad: the event, its parameters and the turbo DSP are
    // kept for the next start.
    m_state = &CFmodEngineAttachment::StateArm;
    m_countdown = kStartSteps;
    m_smoothedLoad = 0.5f;
    if (m_lastTurbo != 0.0f) {
        StopTurbo();
        // The control is zeroed as well. Left at its old value, it would make the next engine step
        // attach the DSP again.
        if (m_turboControl) m_turboControl->SetFloat(0.0f);
    }
}

void CFmodEngineAttachment::PrerenderNonPeer() {
    // During playback the state machine stands still, so no live control value overwrites what the
    // replay sets.
    if (qv_AR_IsPlayingBack()) {
        // The parameters and the pause come from the replay; only the placing is the live vehicle's.
        PlaceEvent();
    } else {
        (this->*m_state)();
    }
    FollowEnginePart();
}

// ---- The states -----------------------------------------------------------------------------------------

void CFmodEngineAttachment::StateLoad() {
    // A split half is parked before any event or DSP is created for it.
    if (m_splitHalf && m_splitHalf->GetInt() == 1) {
        m_state = &CFmodEngineAttachment::StateIdle;
        return;
    }
    Load();
    m_state = &CFmodEngineAttachment::StateArm;
}

void CFmodEngineAttachment::StateArm() {
    m_countdown = kStartSteps;
    m_state = &CFmodEngineAttachment::StateWait;
}

void CFmodEngineAttachment::StateWait() {
    // A closed gate freezes the countdown without resetting it. With the gate open throughout,
    // five calls take it from 5 to 0, and StateStart runs on the sixth.
    if (IsStartGateOpen()) --m_countdown;
    if (m_countdown <= 0) m_state = &CFmodEngineAttachment::StateStart;
}

// Entered after the countdown and again after a repair, so the start-up sound is heard in both
// cases. The engine step runs in the same call, which gives the event its parameters and place as
// it starts.
void CFmodEngineAttachment::StateStart() {
    PlayStartup();
    if (m_event) {
        m_event->Start();
        m_event->SetPaused(false);
    }
    // The event proxy files the pause and every parameter value for the action replay.
    EngineStep();
    m_state = &CFmodEngineAttachment::StateRunning;
}

void CFmodEngineAttachment::StateRunning() {
    // A start-up sound that has played out is let go here; one still playing is cut short by
    // EngineStep when a gear is engaged.
    if (m_startupChannel && qv_SoundChannel_IsFinished(m_startupChannel)) ReleaseStartup();
    if (!EngineDestroyed()) {
        EngineStep();
        return;
    }
    ReleaseStartup();
    if (m_event) m_event->SetPaused(true);
    m_state = &CFmodEngineAttachment::StateDead;
}

void CFmodEngineAttachment::StateDead() {
    if (!EngineDestroyed()) m_state = &CFmodEngineAttachment::StateStart;
}

// Either control reaching 1.0 is enough: damage of 0.99 on both still counts as running. A control
// that was not bound reads as 0 and so never stops the engine.
bool CFmodEngineAttachment::EngineDestroyed() const {
    return Control(m_engineDamage) >= 1.0f || Control(m_exhaustDamage) >= 1.0f;
}

// ---- Load and set-up ------------------------------------------------------------------------------------

void CFmodEngineAttachment::Load() {
    const std::string& name = m_engineName;
    // Looked up before the event group, so an engine without a group can still play its start-up
    // sound. An engine named "abc" uses "abc_startup" and the group "vehicles/abc".
    m_startup = qv_Audio_FindSoundDefinition((name + "_startup").c_str());
    qvFMODProxy_EventSystem* events = qvFMODProxy_EventSystem::Get();
    qvFMODProxy_EventGroup* group = events ? events->FindGroup(("vehicles/" + name).c_str()) : nullptr;
    if (!group) return;
    if (!m_event) {
        m_event = group->CreateEvent("engine_main");
        // A proxy with no FMOD event behind it is given back and treated as not found, so a
        // non-null m_event can be used directly below.
        if (m_event && !m_event->GetFMODEvent()) {
            m_event->Release();
            m_event = nullptr;
        }
        if (!m_event) qv_Log("AUDIO: Cannot find event engine_main in FMOD data for '%s' engine!", name.c_str());
    }
    if (m_event) {
        // Straight on the new event, not through the queue: nothing else knows of it yet.
        m_event->GetFMODEvent()->setPropertyByIndex(kEngineEventProperty, kEngineEventPropertyValue, true);
        m_rpm = m_event->GetParameter("rpm");
        m_loadParameter = m_event->GetParameter("load");
        m_speed = m_event->GetParameter("speed");
        if (!m_turbo) m_turbo = qv_Audio_CreateTurboDSP(qvFMODProxy_System::Get());
        // Zero must match the real state of the DSP, which is created here but not yet added to
        // the event; ApplyTurbo relies on it to know when to attach.
        m_lastTurbo = 0.0f;
        if (m_turbo) m_turbo->SetBypass(true);
    }
    if (m_rpm) {
        float minimum = 0.0f;
        float maximum = 0.0f;
        m_rpm->GetRange(&minimum, &maximum);
        // A range of 0 to 8000 gives limits of 700 and 7840: the floor lifts the minimum and the
        // share trims the maximum. A range starting at 900 keeps its 900.
        m_minimumRevs = std::max(minimum, kMinimumRevsFloor);
        m_maximumRevs = maximum * kMaximumRevsShare;
    } else {
        qv_Log("AUDIO: cannot find rpm in FMOD data for '%s' engine!", name.c_str());
    }
}

void CFmodEngineAttachment::SetUp() {
    // Set before the look-ups, so a vehicle or engine part that is not found is not searched for
    // again on the next "setup".
    m_setUp = 1;
    if (!m_vehicle) return;
    m_enginePart = VehiclePart_FindByName(m_vehicle->structure.GetRootPart(), "Engine");
    if (!m_enginePart) return;
    const qvBox& box = m_enginePart->carBounds;
    // The centre of the part's bounds is the point the anchor tracks, and also the first position
    // of the lump.
    const qvV3 centre{(box.min.x + box.max.x) * 0.5f, (box.min.y + box.max.y) * 0.5f, (box.min.z + box.max.z) * 0.5f};
    m_anchor = std::make_unique<PartAnchor>();
    PartAnchor_Bind(m_anchor.get(), &m_vehicle->structure, centre, nullptr);
    m_lastAnchor = centre;
    if (m_lump) {
        m_lump->SetPosition(centre);
        m_lump->MarkMatrixDirty();
    }
}

void CFmodEngineAttachment::FollowEnginePart() {
    if (!m_enginePart || !m_lump) return;
    if (m_anchor) {
        qvV3 now{};
        PartAnchor_Update(m_anchor.get(), &now);
        now = PartAnchor_GetPosition(m_anchor.get());
        // An exact comparison is enough here: it only saves moving the lump and marking its matrix
        // dirty when the anchor has not moved.
        if (now.x != m_lastAnchor.x || now.y != m_lastAnchor.y || now.z != m_lastAnchor.z) {
            m_lastAnchor = now;
            m_lump->SetPosition(now);
            m_lump->MarkMatrixDirty();
        }
    }
    // The engine lump keeps the world's axes: its rotation undoes the vehicle's.
    QV::Lump* parent = m_vehicle ? m_vehicle->GetLump() : nullptr;
    if (!parent) return;
    qvM34 local = m_lump->localMatrix;
    const qvM34& vehicle = parent->localMatrix;
    // For a pure rotation the transpose is the inverse, so the product with the vehicle's rotation
    // is the identity. Row 3, the position, is left as set above.
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) local.m[r][c] = vehicle.m[c][r];
    m_lump->SetMatrix(local);
    m_lump->MarkMatrixDirty();
}

// ---- The engine step ------------------------------------------------------------------------------------

void CFmodEngineAttachment::EngineStep() {
    // Without the event, rpm or load the whole step is skipped, including the placing and the
    // turbo.
    if (!m_event || !m_rpm || !m_loadParameter) return;
    const float revs = Control(m_revs);
    const float load = Control(m_load);
    if (m_gear && m_gear->GetInt() != 0) ReleaseStartup();  // the wheels write the gear as an integer
    // With limits of 700 and 7840, revs of 0.5 aim at 700 + 7140 * 0.5 = 4270. Either limiter
    // holds the target at 700.
    m_targetRevs = (m_limiter || AreAllEnginesLimited()) ? m_minimumRevs
                                                         : m_minimumRevs + (m_maximumRevs - m_minimumRevs) * revs;
    // Closes a fixed share of the gap per step, whatever the frame time: at 0.35, going from 700
    // towards 4270 reaches 1949.5 after one step.
    m_smoothedRevs += (m_targetRevs - m_smoothedRevs) * m_rpmSmoothing;
    const float dt = static_cast<float>(qv_Time_GetRawFrameDeltaMs()) * 0.001f;
    // The load is accumulated over time with its sign. With the default rates and 16 ms, a load of
    // 1 adds 0.0072 and a load of -1 removes 0.24, so it builds slowly and drops fast. A load of 0
    // changes nothing here.
    m_smoothedLoad += (load > 0.0f ? m_onLoadRate : m_offLoadRate) * load * dt;
    const float upper = (revs < kIdleRevs && load >= 0.0f) ? m_loadMinimum : kLoadCeiling;
    // At idle both bounds are the minimum, which forces the load there. The max keeps the upper
    // bound from falling below the lower one, which std::clamp does not allow.
    m_smoothedLoad = std::clamp(m_smoothedLoad, m_loadMinimum, std::max(upper, m_loadMinimum));
    m_smoothedRevs = std::clamp(m_smoothedRevs, m_minimumRevs, std::max(m_maximumRevs, m_minimumRevs));
    m_rpm->SetValue(m_smoothedRevs);
    m_loadParameter->SetValue(m_smoothedLoad);
    if (m_speed) {
        qvV3 velocity{};
        if (m_vehicle) m_vehicle->GetVelocity(&velocity);
        const float mph = std::trunc(std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y +
                                               velocity.z * velocity.z) * kMphPerMetrePerSecond);
        // Stays at 1 up to the maximum speed and falls beyond it. With a maximum of 200, 50 m/s is
        // 111 mph and gives 1; 100 m/s is 223 mph and gives about 0.9. The test for 0 avoids a
        // division by zero at rest.
        const float value = mph <= 0.0f ? 1.0f : std::clamp(m_maximumSpeed / mph, 0.0f, 1.0f);
        m_speed->SetValue(value);
    }
    PlaceEvent();
    ApplyTurbo(Control(m_turboControl));
}

void CFmodEngineAttachment::PlaceEvent() {
    if (!m_event) return;
    qvV3 position{};
    if (m_lump) {
        // The world matrix is needed because the lump is a child of the vehicle; its local
        // position would be relative to the vehicle.
        qvM34 world;
        m_lump->GetWorldMatrix(&world);
        position = qvV3{world.m[3][0], world.m[3][1], world.m[3][2]};
    }
    qvV3 velocity{};
    if (m_vehicle) m_vehicle->GetVelocity(&velocity);
    m_event->Set3DAttributes(ToLayer(position), ToLayer(velocity));
}

void CFmodEngineAttachment::ApplyTurbo(float turbo) {
    // The event is used below without a test: EngineStep, the one caller, has already returned if
    // there is none.
    if (turbo == m_lastTurbo || !m_turbo) return;
    // Three changes are told apart. From 0 to 0.6 attaches the DSP and sets the pitch to 1.3; from
    // 0.6 to 0.4 only adjusts volume and pitch, to 1.2; from 0.4 to 0 detaches it.
    if (m_lastTurbo == 0.0f) {
        m_event->AddDSP(m_turbo->GetProxy());
        m_turbo->SetParameterValue(kTurboEchoVolume, turbo);
        m_turbo->SetParameterValue(kTurboBufferCount, kTurboBuffers);
        m_turbo->SetBypass(false);
        m_event->SetPitch(turbo * kTurboPitchPerUnit + 1.0f);
    } else if (turbo == 0.0f) {
        StopTurbo();
        return;
    } else {
        m_event->SetPitch(turbo * kTurboPitchPerUnit + 1.0f);
        m_turbo->SetParameterValue(kTurboEchoVolume, turbo);
    }
    m_lastTurbo = turbo;
}

// Shared by Reset and ApplyTurbo. It also restores the normal pitch and clears the last value, so
// the next non-zero turbo attaches the DSP afresh.
void CFmodEngineAttachment::StopTurbo() {
    if (m_turbo) {
        m_turbo->SetBypass(true);
        m_turbo->RemoveFromMixer();
    }
    if (m_event) m_event->SetPitch(1.0f);
    m_lastTurbo = 0.0f;
}

// ---- The start-up sound ---------------------------------------------------------------------------------

void CFmodEngineAttachment::PlayStartup() {
    // A channel still held means the sound was already started, so a second one is not laid over
    // it.
    if (!m_startup || m_startupChannel) return;
    qvSoundChannel* channel = qv_SoundDefinition_CreateChannel(m_startup);
    if (!channel) return;
    // This reference keeps the channel valid for the finished test in later steps; ReleaseStartup
    // gives it back.
    qv_SoundChannel_AddRef(channel);
    QV::Lump* body = rig && rig->GetBody() ? rig->GetBody()->lump : nullptr;
    if (body) qv_SoundChannel_FollowLump(channel, body);
    qv_SoundChannel_Play(channel);
    m_startupChannel = channel;
}

// Can be called at any time and repeatedly: without a held channel it does nothing. The stop comes
// before the release, as the pointer may not be used afterwards.
void CFmodEngineAttachment::ReleaseStartup() {
    if (!m_startupChannel) return;
    if (!qv_SoundChannel_IsFinished(m_startupChannel)) qv_SoundChannel_Stop(m_startupChannel);
    qv_SoundChannel_Release(m_startupChannel);
    m_startupChannel = nullptr;
}
