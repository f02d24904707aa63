// The replay control: ring sizing, session types, input commands, replay mode and the HUD's and the replay
// camera's queries.
#include "game/race/CActionReplayControl.h"
#include "game/race/CGameRace.h"
#include "game/peds/ped/CPedManager.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/audio/replay/qv_AudioReplay.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/dynamics/media/qv_DynWater.h"
#include "engine/input/qv_ControlState.h"
#include "engine/input/qv_ControlWrapper.h"
#include "engine/physics/core/qv_PhysicsObject.h"
#include "engine/physics/step/qv_MechanicsClock.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/system/diag/qv_Log.h"
#include "engine/system/platform/qv_LittleEndian.h"
#include "engine/system/time/qv_Time.h"
#include "game/core/CGameUI.h"
#include "game/core/IGameApplication.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/input/CInput.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/hud/IInGameHud.h"
#include "game/levels/accessories/CheckpointReplay.h"
#include "game/powerups/managed/ManagedInstanceReplay.h"
#include "game/race/CActionReplayConfig.h"
#include "game/rules/CConditionManager.h"
#include "game/vehicles/vehicle/object/CVehicle.h"
#include "game/vehicles/vehicle/shared/VehicleIncident.h"

namespace {

// 64-bit, so that the product in RingBytes is formed in 64 bits. At 2047 MB it is 2146435072
// bytes, which still fits a signed 32-bit count; 2048 MB would pass the largest such value by one.
constexpr std::int64_t kQvMiB = 1048576;
// The most the recorder's ring takes: its size is a signed 32-bit count of bytes.
constexpr std::int32_t kQvMaxBufferMB = 2047;
constexpr std::int32_t kQvSessionWindowMs = 500000;
constexpr int kQvReverseBlend = 5;
constexpr int kQvReverseNone = 0;
// The menus' input source type of a mouse and keyboard.
constexpr int kQvMouseAndKeyboard = 1;
// The incident search looks this far past its window, and the cache covers a second beyond it.
constexpr std::int32_t kQvIncidentSearchMs = 5000;
constexpr std::int32_t kQvIncidentMarginMs = 1000;

QV_DEFINE_SETTING_KEY(ArModeKey, "AR_mode")
// Set while the replay hides the HUD by itself.
QV_DEFINE_SETTING_KEY(ArHideHudKey, "ar_hide_hud[1]")

// The input actions, in the order of the control's action slots.
constexpr const char* kQvActionNames[] = {
    "AR_REW",           "AR_FFWD",          "AR_PAUSE",           "AR_PAUSE_PLAY",
    "AR_PAUSE_REVERSE", "AR_GOTO_START",    "AR_GOTO_END",        "AR_FRAME_RETREAT",
    "AR_FRAME_ADVANCE", "AR_CHANGE_DIRECTION", "AR_CHANGE_CAMERA", "AR_SELECT_TARGET",
    "AR_POSITION_CAMERA", "AR_CUSTOM_CAMERA", "AR_CHANGE_MODE",   "CHANGE_CAMERA_TARGET_NEXT_CAR",
    "CHANGE_CAMERA_TARGET_PREVIOUS_CAR",
};

// The speed the recorder last reported while replay mode is on.
float g_reportedSpeed = 0.0f;
// Handed to the recorder as its speed callback in EnterReplay. A plain function has no control to
// write to, hence the file-level variable.
void QvStoreSpeed(float speed) { g_reportedSpeed = speed; }

void QvNoFrame(float, float) {}

// The replay's watcher (CActionReplayControl::SetWatcher).
IReplayWatcher* g_watcher = nullptr;

// Without a watcher the replayed block goes by unreported; the two speed or time arguments are not
// used.
void QvReplayBlock(qvARSessionType* type, float, float) {
    if (g_watcher) g_watcher->OnReplayedBlock(type);
}

// Each replayed frame: the bodies' water state follows the replay. The race's own replay steps (the peds'
// pending lumps, its replay state, the water splashes) join it with the race, the peds and the effects.
bool QvReplayFrame(float, float) {
    // The water state is brought up to date before the watcher is told, so whatever the watcher
    // does in its frame step already finds the bodies' water state of this frame.
    qv_Water_UpdateAllForReplay();
    if (g_watcher) g_watcher->OnReplayedFrame();
    return false;
}

// "Recovery" (recorded by the vehicle's recovery): the recovered vehicle's body forgets its contact state
// of the frame, and the vehicle is marked recovered; blended back, only the mark is made.
void QvApplyRecovery(qvARSessionType*, const void*, const qvARBlendContext*, void* object, float) {
    auto* vehicle = static_cast<CVehicle*>(object);
    if (!vehicle) return;
    if (qvDynSimpleObject* body = vehicle->GetBody()) qv_Physics_ClearFrameState(body);
    vehicle->SetRecovered(true);
}
void QvBlendRecovery(qvARSessionType*, const void*, const qvARBlendContext*, void* object, float) {
    if (auto* vehicle = static_cast<CVehicle*>(object)) vehicle->SetRecovered(true);
}

// The payload pointers belong to the walk, not to this list. RefreshIncidents therefore copies the
// bytes out as soon as the walk returns and drops the list.
struct QvIncidentWalk {
    std::vector<std::pair<std::int32_t, std::pair<void*, const std::uint8_t*>>> found;
};
// Events are kept in the order the walk visits them. FindIncident relies on that order: it stops
// at the first entry past its limit.
bool QvCollectIncident(qvARSessionType*, void* object, const void* payload, std::int32_t time_ms, void* user) {
    static_cast<QvIncidentWalk*>(user)->found.push_back({time_ms, {object, static_cast<const std::uint8_t*>(payload)}});
    return false;
}

// Answers the control's input questions from the live input system. The control wrapper is fetched
// anew on each query, so it may come or go in between; without one, or for a negative action
// index, every action reads as not pressed, not down and 0.
class QvReplayInput : public IReplayInput {
public:
    explicit QvReplayInput(CInput* input) : m_input(input) {}
    int ActionIndex(const char* name) override { return m_input ? m_input->GetActionIndex(name) : -1; }
    bool IsPressed(int action) override {
        QV::ControlWrapper* controls = qv_GetControlWrapper();
        return action >= 0 && controls && controls->IsActionPressed(action, kQvSlotAny) != 0;
    }
    bool IsDown(int action) override {
        QV::ControlWrapper* controls = qv_GetControlWrapper();
        return action >= 0 && controls && controls->IsActionDown(action, kQvSlotAny) != 0;
    }
    float Value(int action) override {
        QV::ControlWrapper* controls = qv_GetControlWrapper();
        return action >= 0 && controls ? controls->GetActionValue(action, kQvSlotAny) : 0.0f;
    }
    // Gives 0 when there is no application or game UI. As that differs from kQvMouseAndKeyboard,
    // PollInput then behaves as for a controller.
    int InputSourceType() override {
        IGameApplication* application = IGameApplication::GetInstance();
        CGameUI* ui = application ? application->GetGameUI() : nullptr;
        return ui ? ui->GetInputSourceType() : 0;
    }

private:
    // Borrowed, not owned. Only ActionIndex uses it; the state queries go through the control
    // wrapper.
    CInput* m_input;
};

}  // namespace

// A null input still yields a usable object: its lookups give -1, which the queries treat as an
// idle action.
std::unique_ptr<IReplayInput> ActionReplay_MakeInput(CInput* input) { return std::make_unique<QvReplayInput>(input); }

// Leaving the replay does not reset this value, unlike GetReplaySpeed, which gives 0 when playback
// is off or halted.
float ActionReplay_GetReportedSpeed() { return g_reportedSpeed; }

// ---- Creation ----------------------------------------------------------------------------------------------

std::int64_t CActionReplayControl::RingBytes(std::int32_t buffer_mb, std::int32_t physical_mb) {
    // A 64-bit process always has the address space the large ring needs; only the memory decides.
    if (physical_mb < kLargeMachineMB) return kDefaultRingBytes;
    // Both limits fall back rather than clamp: 0 and 2048 give the default ring, while 1 and 2047
    // are taken as they are.
    if (buffer_mb <= 0 || buffer_mb > kQvMaxBufferMB) {
        qv_Log("ActionReplay: BufferSizeMB %d is outside 1..%d, the ring holds 100 MB\n", buffer_mb, kQvMaxBufferMB);
        return kDefaultRingBytes;
    }
    // For example 256 MB gives 268435456 bytes.
    return static_cast<std::int64_t>(buffer_mb) * kQvMiB;
}

// The numbers are read once, so a script that changes the config afterwards does not alter a
// control already created. Without a config the defaults of Settings apply.
CActionReplayControl::Settings CActionReplayControl::SettingsOf(const CActionReplayConfig* config) {
    Settings settings;
    if (!config) return settings;
    settings.bufferMB = config->BufferSizeMB;
    settings.fastRate = config->FastRate;
    settings.gotoFastRate = config->GotoFastRate;
    settings.frameSpeedChangeCount = config->FrameSpeedChangeCount;
    settings.frameRates = config->FrameMovementFrameRates;
    return settings;
}

// Builds the control even when the ring cannot be allocated: the failure is only logged, and
// EnterReplay refuses later because the ring size is 0. The input must be in place before
// LookUpActions runs, since the action slots are resolved through it.
std::unique_ptr<CActionReplayControl> CActionReplayControl::Create(const Settings& settings,
                                                                  std::unique_ptr<IReplayInput> input,
                                                                  std::int32_t physical_mb) {
    std::unique_ptr<CActionReplayControl> control(new CActionReplayControl());
    control->m_input = std::move(input);
    const std::int64_t bytes = RingBytes(settings.bufferMB, physical_mb);
    if (const int code = qv_AR_AllocateRing(static_cast<int>(bytes))) {
        qv_Log("ActionReplay: no ring of %lld bytes (error %d): replay is unavailable\n", static_cast<long long>(bytes),
               code);
    }
    // Nothing is recorded yet: a recorder in state 2 or above waits suspended until
    // ResumeRecording. Lower states are left alone, as in the other state changes of this class.
    if (qv_AR_GetState() >= 2) qv_AR_SetStateSuspended();
    control->RegisterSessionTypes();
    control->LookUpActions();
    control->m_frameRates = settings.frameRates;
    control->m_fastRate = settings.fastRate;
    control->m_gotoFastRate = settings.gotoFastRate;
    control->m_frameSpeedChangeCount = settings.frameSpeedChangeCount;
    // Starts full, so the first held frame step keeps the slowest rate for a whole
    // FrameSpeedChangeCount period.
    control->m_holdCountdown = control->m_frameSpeedChangeCount;
    return control;
}

// Takes back the session types but does not touch the ring, which Shutdown releases.
CActionReplayControl::~CActionReplayControl() {
    CVehicle::UnregisterReplayEventTypes();
    // The conditions' and the checkpoints' types go with the game's others (a condition manager or a
    // checkpoint type made later registers its own again).
    Conditions_UnregisterConditionChanged();
    Checkpoint_UnregisterReplayType();
    ManagedInstanceReplay_UnregisterTypes();
    if (m_recoveryType) qv_AR_UnregisterSessionType(m_recoveryType);
    if (m_incidentType) qv_AR_UnregisterSessionType(m_incidentType);
}

void CActionReplayControl::RegisterSessionTypes() {
    CVehicle::RegisterReplayEventTypes();
    ManagedInstanceReplay_RegisterTypes();
    m_recoveryType = qv_AR_RegisterSessionType(0, nullptr, nullptr, QvApplyRecovery, 0, kQvReverseBlend,
                                               QvBlendRecovery, "Recovery", kQvSessionWindowMs);
    // Registered with neither an apply nor a blend function: replaying an incident does nothing by
    // itself. The events are recorded so that RefreshIncidents can walk them for the camera.
    m_incidentType = qv_AR_RegisterSessionType(kIncidentBytes, nullptr, nullptr, nullptr, 0, kQvReverseNone, nullptr,
                                               "ActionCamIncident", kQvSessionWindowMs);
}

// The assertion checks the number of names, not their order, so a new action slot needs its name
// at the same position. Without an input each slot is -1 and reads as idle.
void CActionReplayControl::LookUpActions() {
    static_assert(std::size(kQvActionNames) == kActionCount, "one name per action slot");
    for (int i = 0; i < kActionCount; ++i) m_actions[i] = m_input ? m_input->ActionIndex(kQvActionNames[i]) : -1;
}

// ---- Input -------------------------------------------------------------------------------------------------

void CActionReplayControl::Update() {
    // Polling comes first so that a key acts in the same update. While hold is set no keys are
    // read, but commands already posted are still carried out.
    if (!hold) PollInput();
    ProcessCommands();
}

// Queues at most one replay command per update. Precedence runs from held rewind or fast forward,
// through the pressed keys in table order and the held frame steps, to a released direction key,
// the repeated posted command and finally kRefresh.
void CActionReplayControl::PollInput() {
    if (!m_active || !m_input) return;
    IReplayInput& in = *m_input;
    const bool mouse = in.InputSourceType() == kQvMouseAndKeyboard;
    // Read ahead of the branches because it is stored at the end whichever branch runs; a release
    // is found by comparing it with the previous update.
    const bool change_direction_down = in.IsDown(m_actions[kActChangeDirection]);
    if (mouse && m_hudHidden) {
        // With a mouse and the HUD hidden no playback command is taken, and whatever was queued
        // before this poll is dropped as well.
        m_queue.clear();
    } else {
        int command = kNone;
        if (in.IsDown(m_actions[kRew]) || in.IsDown(m_actions[kFfwd])) {
            // With both keys down, rewind wins.
            const bool rewind = in.IsDown(m_actions[kRew]);
            const int action = m_actions[rewind ? kRew : kFfwd];
            command = rewind ? kRewind : kFastForward;
            m_analogueRate = in.Value(action);
            if (m_analogueRate == 0.0f) m_analogueRate = 1.0f;  // a key: its down state as a number
        } else {
            const struct {
                int action;
                int command;
            } pressed[] = {{kActPause, kPause},          {kActPausePlay, kPausePlay}, {kActPauseReverse, kPauseReverse},
                           {kActGotoStart, kGotoStart},  {kActGotoEnd, kGotoEnd}};
            // The first pressed row wins and the others are ignored for this update, so the
            // table's order is the keys' precedence.
            for (const auto& row : pressed) {
                if (in.IsPressed(m_actions[row.action])) {
                    command = row.command;
                    break;
                }
            }
            // Tested as down, not pressed: StepFrames has to run in each update while the key is
            // held, because it counts its periods there.
            if (command == kNone && in.IsDown(m_actions[kActFrameRetreat])) command = kFrameRetreat;
            if (command == kNone && in.IsDown(m_actions[kActFrameAdvance])) command = kFrameAdvance;
        }
        if (command != kNone) {
            m_queue.push_back(command);
            // A key takes over from a posted command that was being repeated.
            m_heldCommand = kNone;
        } else {
            // No command key is in use, so the wait for the next stepping rate starts over in
            // full.
            m_holdCountdown = m_frameSpeedChangeCount;
            // Acts when the key is let go, not when it goes down, so holding it does not flip the
            // direction repeatedly.
            if (m_changeDirectionWasDown && !change_direction_down) {
                m_queue.push_back(kChangeDirection);
                m_heldCommand = kNone;
            } else if (m_heldCommand != kNone) {
                // Repeats a command posted with valid set, as a key held down would be repeated,
                // until a key, a direction change, another post or ClearCommands replaces it.
                m_queue.push_back(m_heldCommand);
            } else if (!m_posted) {
                // Skipped while a posted command is waiting, so that Refresh does not follow it in
                // the same update.
                m_queue.push_back(kRefresh);
            }
        }
    }
    m_changeDirectionWasDown = change_direction_down;
    // A mouse works the replay's HUD while it is shown: the target keys are its buttons' then.
    if (!(mouse && !m_hudHidden)) {
        if (in.IsPressed(m_actions[kActNextCar])) SelectNextTarget();
        else if (in.IsPressed(m_actions[kActPreviousCar])) SelectPreviousTarget();
    }
    if (in.IsPressed(m_actions[kActChangeMode])) {
        m_hudHidden = !m_hudHidden;
        // A replay that hides the HUD for itself leaves the race's HUD as it is.
        if (!GameSetup_ReadBool(ArHideHudKey()))
            if (CGameRace* race = CGameRace::GetCurrent())
                if (IInGameHud* hud = race->GetHud()) hud->SetHudActive(!m_hudHidden);
        // Written even when the race's HUD is left alone. EnterReplay sets both the flag and the
        // setting back to false.
        GameSetup_WriteBool(ArModeKey(), m_hudHidden);
    }
}

void CActionReplayControl::SelectNextTarget() {
    if (CGameRace* race = CGameRace::GetCurrent()) race->MoveCameraTarget(true);
}

void CActionReplayControl::SelectPreviousTarget() {
    if (CGameRace* race = CGameRace::GetCurrent()) race->MoveCameraTarget(false);
}

// ---- Commands ------------------------------------------------------------------------------------------------

void CActionReplayControl::PostCommand(int command, bool valid) {
    // A valid command is remembered as well as queued, so PollInput queues it again in later
    // updates; otherwise it runs once and ends any repetition.
    m_heldCommand = valid ? command : kNone;
    // A posted command has no axis behind it, so a posted rewind or fast forward runs at the full
    // fast rate.
    m_analogueRate = 1.0f;
    m_queue.push_back(command);
    m_posted = true;
}

void CActionReplayControl::ClearCommands() {
    m_queue.clear();
    // Set although nothing is queued: PollInput adds no kRefresh until another command has been
    // carried out.
    m_posted = true;
    m_heldCommand = kNone;
}

// Runs the queue until it is empty, including commands added while one is carried out. The front
// entry is removed only afterwards, so nothing called from here may clear the queue.
void CActionReplayControl::ProcessCommands() {
    while (!m_queue.empty()) {
        const int command = m_queue.front();
        // The one command that acts outside replay mode; the others are dropped there.
        if (command == kEnter) {
            EnterReplay();
        } else if (m_active) {
            Carry(command);
            // Any command other than a frame step ends the stepping. With the countdowns at 0 the
            // next key press steps at once and begins again at the slowest rate. As kRefresh
            // counts too, letting go of the key is enough.
            if (command != kFrameRetreat && command != kFrameAdvance) ZeroStepping();
            m_posted = false;
        }
        m_lastCommand = command;
        m_queue.pop_front();
    }
}

void CActionReplayControl::ZeroStepping() {
    m_retreatIndex = m_advanceIndex = 0;
    m_retreatCountdown = m_advanceCountdown = 0.0f;
}

// Halting and speed are tested separately because a halted playback can keep a nonzero speed:
// StepFrames sets 1 or -1 and then halts.
bool CActionReplayControl::Playing() const {
    return qv_AR_GetState() > 1 && qv_AR_IsPlayingBack() && !qv_AR_IsHalted() && qv_AR_GetReplaySpeed() != 0.0f;
}

void CActionReplayControl::ResumeIfNeeded() {
    if (!Playing()) qv_AR_Resume();
}

void CActionReplayControl::Refresh() {
    // Puts the wanted speed back after a temporary one. Rewind and fast forward set only the
    // recorder's speed, so a replay playing at 1 returns to 1 once the key is released. A target
    // of 0 leaves the recorder alone.
    if (m_targetSpeed != 0.0f) {
        if (!Playing()) qv_AR_Resume();
        qv_AR_SetSpeed(m_targetSpeed);
    }
    // Only ordinary play, at exactly 1 or -1, is halted on reaching its end. The exact comparison
    // works because those values are assigned as literals.
    if ((IsAtOldest() && m_targetSpeed == -1.0f) || (IsAtLiveEnd() && m_targetSpeed == 1.0f)) Halt();
}

void CActionReplayControl::Carry(int command) {
    switch (command) {
    case kLeave:
        LeaveReplay();
        break;
    case kRewind: {
        if (IsAtOldest()) {
            Halt();
            break;
        }
        if (!Playing()) {
            m_lastDirection = 1.0f;
        } else {
            m_lastDirection = -1.0f;
            // A jump to either end leaves a large target. It is brought down to ordinary speed so
            // that releasing the key does not resume the jump: with a target of 8, rewinding makes
            // it -1.
            if (std::fabs(m_targetSpeed) > 1.0f) m_targetSpeed = -1.0f;
        }
        // With an axis at 0.5 and a fast rate of 4 the speed is -2. Playback is resumed only if
        // the recorder returns a nonzero speed.
        if (qv_AR_SetSpeed(-(m_analogueRate * m_fastRate)) != 0.0f) ResumeIfNeeded();
        break;
    }
    case kFastForward: {
        if (IsAtLiveEnd()) {
            Halt();
            break;
        }
        m_lastDirection = 1.0f;
        if (std::fabs(m_targetSpeed) > 1.0f) m_targetSpeed = 1.0f;
        if (qv_AR_SetSpeed(m_analogueRate * m_fastRate) != 0.0f) ResumeIfNeeded();
        break;
    }
    case kPause:
        if (Playing()) {
            Halt();
        } else {
            // Halting left m_lastDirection as it was, so the second press continues the way the
            // replay was last going.
            m_targetSpeed = m_lastDirection;
            Refresh();
        }
        break;
    case kPausePlay:
    case kPauseReverse: {
        const float direction = command == kPausePlay ? 1.0f : -1.0f;
        // The same key pressed again pauses, but only at exactly that speed. During a fast or
        // opposite run it switches to ordinary play in its own direction.
        if (Playing() && qv_AR_GetReplaySpeed() == direction) {
            Halt();
            break;
        }
        m_targetSpeed = m_lastDirection = direction;
        qv_AR_SetSpeed(direction);
        // At the end it would run into there is nothing left to play, so playback is not resumed.
        if (!(command == kPausePlay ? IsAtLiveEnd() : IsAtOldest())) ResumeIfNeeded();
        break;
    }
    case kGotoStart:
    case kGotoEnd:
        m_targetSpeed = command == kGotoStart ? -m_gotoFastRate : m_gotoFastRate;
        qv_AR_SetSpeed(m_targetSpeed);
        ResumeIfNeeded();
        // The opposite of the jump, so that kPause after arriving plays away from that end.
        m_lastDirection = command == kGotoStart ? 1.0f : -1.0f;
        break;
    case kFrameRetreat:
    case kFrameAdvance:
        StepFrames(command == kFrameAdvance);
        break;
    case kChangeDirection: {
        // Paused or slower than 1 counts as not forwards, so the key then plays forwards, except
        // at the live end, where only backwards is possible.
        const bool forwards = Playing() && qv_AR_GetReplaySpeed() >= 1.0f;
        const float direction = !forwards && !IsAtLiveEnd() ? 1.0f : -1.0f;
        m_targetSpeed = m_lastDirection = direction;
        // This does not start a halted playback; the nonzero target makes the next Refresh do so.
        qv_AR_SetSpeed(direction);
        break;
    }
    case kRefresh:
        Refresh();
        break;
    default:
        break;
    }
}

// A frame at once, then one per step period while the key is held; the period moves to the next (faster)
// rate every FrameSpeedChangeCount seconds, and stays at the last. With no rates every update steps.
void CActionReplayControl::StepFrames(bool forwards) {
    // Each direction has its own countdown and rate index, while the hold countdown below is
    // shared by both.
    float& countdown = forwards ? m_advanceCountdown : m_retreatCountdown;
    unsigned& index = forwards ? m_advanceIndex : m_retreatIndex;
    // Real time is needed because the frame clock is frozen in replay mode.
    const float delta = qv_Time_GetRealFrameDelta();
    countdown -= delta;
    if (countdown <= 0.0f) {
        // With rates 0.5 and 0.2 and a change period of 2, a frame comes at once, then about every
        // 0.5 s, and after 2 s about every 0.2 s. The countdown is set, not added to, so a long
        // update gives one step and no catching up.
        countdown = m_frameRates.empty() ? 0.0f : m_frameRates[std::min<std::size_t>(index, m_frameRates.size() - 1)];
        qv_AR_SetSpeed(forwards ? 1.0f : -1.0f);
        // Also zeroes the target speed, so the Refresh after the key is released does not start
        // playing.
        Halt();
        if (forwards) {
            qv_AR_StepForward();
        } else {
            qv_AR_StepBack();
        }
    }
    m_holdCountdown -= delta;
    if (m_holdCountdown <= 0.0f) {
        // Held at the last rate: with two rates the index goes from 0 to 1 and stays there. An
        // empty list must be excluded, as its size minus 1 would wrap around.
        if (!m_frameRates.empty()) index = std::min<unsigned>(index + 1, static_cast<unsigned>(m_frameRates.size() - 1));
        m_holdCountdown = m_frameSpeedChangeCount;
    }
}

// A race waiting in its win phase stops waiting once the replay is entered or left.
void CActionReplayControl::ClearWinCountdown() {
    CGameRace* race = CGameRace::GetCurrent();
    if (race && race->GetRaceState() == RaceState_Win) race->ClearWinWait();
}

// ---- Replay mode -----------------------------------------------------------------------------------------------

void CActionReplayControl::EnterReplay() {
    // A second kEnter is ignored. This keeps the clock's freeze below paired with the single
    // unfreeze in ForceLeave.
    if (m_active) return;
    // Without a ring there is nothing to play: the game goes on live (the clock is not frozen).
    if (qv_AR_GetRingSize() == 0) {
        qv_Log("ActionReplay: no ring, replay mode is unavailable\n");
        return;
    }
    ClearWinCountdown();
    m_hudHidden = false;
    GameSetup_WriteBool(ArModeKey(), false);
    // While hold is set the recorder's state is left as it is, here and in ForceLeave.
    if (!hold && qv_AR_GetState() >= 2) qv_AR_SetStateSuspended();
    // The replay's sound remembers whether the events were paused before it.
    qv_AudioReplay_Start();
    qv_AR_SetSpeedChangeCallback(QvStoreSpeed);
    // Set before playback starts, so anything called back from it already finds replay mode on.
    m_active = true;
    qv_AR_StartPlayback(QvReplayBlock, QvNoFrame, QvReplayFrame, nullptr);
    // A target of 0 gives Refresh nothing to start, and the direction of -1 makes a first kPause
    // from standstill play backwards from the point of entry.
    m_targetSpeed = 0.0f;
    m_lastDirection = -1.0f;
    {
        CGameRace* race = CGameRace::GetCurrent();
        CGameCameraGrip* grip = race ? race->GetCameraGrip(0) : nullptr;
        m_startTarget = grip ? grip->GetTarget() : nullptr;
    }
    qv_Time_FreezeFrameClock();
    // The race's own enter step.
    if (CGameRace* race = CGameRace::GetCurrent()) race->LogEnterActionReplay();
}

// Does nothing outside replay mode, whereas ForceLeave still runs the race's own leave step there.
void CActionReplayControl::LeaveReplay() {
    if (!m_active) return;
    ForceLeave();
}

void CActionReplayControl::ForceLeave() {
    if (m_active) {
        ClearWinCountdown();
        // Cleared ahead of the steps below, so that a nested call cannot stop playback or unfreeze
        // the clock twice.
        m_active = false;
        qv_AR_StopPlayback();
        qv_Time_UnfreezeFrameClock();
        // The replay's sounds stop.
        qv_AudioReplay_End();
        // Every ped picks up live play where the replay left it.
        if (CGameRace* race = CGameRace::GetCurrent(); race && race->GetPedManager()) race->GetPedManager()->ResumePeds();
        // The cached incidents describe the ring as it was during this replay; recording goes on
        // and changes it, so the next search must walk again.
        m_incidents.clear();
        m_incidentsValid = false;
        if (!hold && qv_AR_GetState() >= 2) qv_AR_SetStateRecording();
    }
    // The race's own leave step, run in any case.
    if (CGameRace* race = CGameRace::GetCurrent()) race->LeaveActionReplayViews();
}

// ---- Small operations ------------------------------------------------------------------------------------------

bool CActionReplayControl::SeekForwardToward(float fraction) {
    // Meant to be called repeatedly: each call keeps the fast speed set and reports whether the
    // position has been reached. For 0.5 it gives false at 0.4 and true at 0.52. It does not halt
    // on arrival.
    m_targetSpeed = m_gotoFastRate;
    qv_AR_SetSpeed(m_targetSpeed);
    ResumeIfNeeded();
    if (!Playing()) m_lastDirection = 1.0f;
    return fraction <= qv_AR_GetPlayFraction();
}

// The counterpart, with the comparison turned round: for 0.5 it gives false at 0.6 and true at
// 0.48.
bool CActionReplayControl::SeekBackwardToward(float fraction) {
    m_targetSpeed = -m_gotoFastRate;
    if (!Playing()) m_lastDirection = 1.0f;
    qv_AR_SetSpeed(m_targetSpeed);
    ResumeIfNeeded();
    return fraction >= qv_AR_GetPlayFraction();
}

void CActionReplayControl::Halt() {
    qv_AR_Halt();
    // Without this the next Refresh would resume at the old target. The last direction is kept for
    // kPause.
    m_targetSpeed = 0.0f;
}

void CActionReplayControl::SetSpeed(float speed) {
    qv_AR_SetSpeed(speed);
    // Stored as the direction too, so after a pause kPause resumes at this same speed, for
    // instance 0.5.
    m_targetSpeed = m_lastDirection = speed;
}

void CActionReplayControl::SeekToFraction(float fraction) {
    // The fraction is measured from the oldest recorded time: with an oldest time of 1000 and a
    // span of 60000, 0.25 seeks to 16000. Nothing happens unless playback is on and an oldest time
    // is found. The fraction is not clamped here.
    if (qv_AR_IsPlayingBack() && qv_AR_FindOldestTime()) qv_AR_SeekToTime(qv_AR_GetOldestTime() + qv_AR_GetSpan() * fraction);
}

float CActionReplayControl::GetPlayFraction() const { return qv_AR_GetPlayFraction(); }

float CActionReplayControl::GetReplaySpeed() const {
    return qv_AR_IsPlayingBack() && !qv_AR_IsHalted() ? qv_AR_GetReplaySpeed() : 0.0f;
}

bool CActionReplayControl::IsAtLiveEnd() const { return qv_AR_CursorAtLive(); }
bool CActionReplayControl::IsAtOldest() const { return qv_AR_CursorAtOldest(); }
void CActionReplayControl::Resume() { qv_AR_Resume(); }
void CActionReplayControl::ClearRecording() { qv_AR_ClearRing(); }

// Only true has an effect; ResumeRecording sets the recorder going again.
void CActionReplayControl::SetRecordingPaused(bool paused) {
    if (paused && qv_AR_GetState() >= 2) qv_AR_SetStateStopped();
}
void CActionReplayControl::ResumeRecording() {
    if (qv_AR_GetState() >= 2) qv_AR_SetStateRecording();
}
void CActionReplayControl::SuspendRecording() {
    if (qv_AR_GetState() >= 2) qv_AR_SetStateSuspended();
}

void CActionReplayControl::Shutdown() {
    if (qv_AR_GetRingSize() > 0) {
        // Playback reads the ring, so it is stopped before the ring is cleared and released.
        if (qv_AR_IsPlayingBack()) qv_AR_StopPlayback();
        qv_AR_ClearRing();
        qv_AR_ReleaseRing();
    }
    m_queue.clear();
    m_incidents.clear();
    m_frameRates.clear();
}

// One watcher at a time, not owned. It must be replaced or set to null before it is destroyed.
void CActionReplayControl::SetWatcher(IReplayWatcher* watcher) { g_watcher = watcher; }

void CActionReplayControl::RecordRecovery(CVehicle* vehicle) { qv_AR_RecordEvent(m_recoveryType, vehicle, nullptr); }

// ---- The replay camera's queries --------------------------------------------------------------------------------

void CActionReplayControl::RefreshIncidents(std::int32_t now_ms, std::int32_t end_ms, bool backwards) {
    // The cache serves if it was filled for the same direction and reaches at least as far as
    // asked. Forwards from 10000 the search end is 15000 and the cache is filled to 16000, so it
    // lasts until the time passes 11000.
    const bool covered = m_incidentsValid && m_incidentsBackwards == backwards &&
                         (backwards ? m_incidentsEnd <= end_ms : m_incidentsEnd >= end_ms);
    if (covered) {
        // Incidents already passed are dropped; one at exactly the current time stays.
        std::erase_if(m_incidents, [&](const Incident& i) { return backwards ? i.time_ms > now_ms : i.time_ms < now_ms; });
        return;
    }
    m_incidents.clear();
    const std::int32_t reach = backwards ? end_ms - kQvIncidentMarginMs : end_ms + kQvIncidentMarginMs;
    QvIncidentWalk walk;
    // The length is a distance, positive both ways: 6000 ms for the 5000 ms search plus the
    // margin.
    qv_AR_Walk(m_incidentType, nullptr, kQvARWalkAllObjects | (backwards ? kQvARWalkBackwards : kQvARWalkForwards),
               QvCollectIncident, std::abs(reach - now_ms), nullptr, &walk, 0, nullptr, nullptr);
    for (const auto& [time, item] : walk.found) {
        Incident incident{time, item.first, {}};
        // An event without a payload keeps the zeroed bytes.
        if (item.second) std::memcpy(incident.payload, item.second, kIncidentBytes);
        m_incidents.push_back(incident);
    }
    m_incidentsEnd = reach;
    m_incidentsValid = true;
    m_incidentsBackwards = backwards;
}

// Finds the nearest incident lying further than window_ms from now_ms, in the direction of play.
// Returns its time, or 0 for none; out_delta is negative when playing backwards. At 10000 with a
// window of 500, an incident at 10500 is passed over, one at 10501 is taken, and one at 15001 ends
// the search.
std::int32_t CActionReplayControl::FindIncident(std::int32_t now_ms, std::int32_t window_ms, void** out_object,
                                                std::uint8_t out_payload[kIncidentBytes], std::int32_t* out_delta) {
    const bool backwards = qv_AR_IsPlayingBack() && qv_AR_GetReplaySpeed() < 0.0f;
    const std::int32_t end = backwards ? now_ms - kQvIncidentSearchMs : now_ms + kQvIncidentSearchMs;
    const std::int32_t bound = backwards ? now_ms - window_ms : now_ms + window_ms;
    RefreshIncidents(now_ms, end, backwards);
    const auto beyond = [&](std::int32_t time, std::int32_t limit) { return backwards ? time < limit : time > limit; };
    // The vehicles name their vehicle with every incident, the peds their ped. An incident without an object
    // would count when its payload's owner carried flag 1, but the incident payload names no owner.
    for (std::size_t i = 0; i < m_incidents.size(); ++i) {
        const Incident& at = m_incidents[i];
        if (beyond(at.time_ms, end)) break;
        if (!beyond(at.time_ms, bound) || !at.object) continue;
        std::size_t taken = i;
        // Forwards, the last incident of a group sharing one time is taken; backwards, the first
        // in walk order. A search moved on to this time skips the rest of the group, because the
        // window excludes its own edge.
        while (!backwards && taken + 1 < m_incidents.size() && m_incidents[taken + 1].time_ms == at.time_ms &&
               m_incidents[taken + 1].object)
            ++taken;
        const Incident& found = m_incidents[taken];
        if (out_object) *out_object = found.object;
        if (out_payload) std::memcpy(out_payload, found.payload, kIncidentBytes);
        if (out_delta) *out_delta = found.time_ms - now_ms;
        return found.time_ms;
    }
    return 0;
}

namespace {

// Assembled from little-endian bytes and copied into the float, so neither the payload's alignment
// nor the machine's byte order matters.
float QvReadF32(const std::uint8_t* at) {
    const std::uint32_t bits = QV::LittleEndian::ReadU32(at);
    float value;
    std::memcpy(&value, &bits, sizeof value);
    return value;
}

// The incident as the cameras read it, from the payload the vehicles write (VehicleIncident.h) and the
// event's object.
CameraIncident QvDecodeIncident(void* object, const std::uint8_t* payload) {
    CameraIncident incident;
    incident.magnitude = QvReadF32(payload);
    incident.kind = static_cast<int>(QV::LittleEndian::ReadU32(payload + 4));
    incident.position = {QvReadF32(payload + 8), QvReadF32(payload + 12), QvReadF32(payload + 16)};
    // The kind decides what the object pointer is. For other kinds it is left out, since its type
    // would not be known to the reader.
    if (incident.kind == kCameraIncidentPedestrian) {
        incident.pedestrian = object;
    } else if (incident.kind == kVehicleIncident_VehicleHit) {
        incident.vehicle = static_cast<CVehicle*>(object);
    }
    return incident;
}

// A pedestrian incident counts while the pedestrian's lump is active.
bool QvIncidentCounts(const CameraIncident& incident) {
    // Other kinds count as they are. Without the pedestrian service, or with no lump for the
    // pedestrian, the incident does not count.
    if (incident.kind != kCameraIncidentPedestrian) return true;
    ICameraPedestrians* peds = qv_Cameras_GetServices().pedestrians;
    QV::Lump* lump = peds ? peds->GetPedestrianLump(incident.pedestrian) : nullptr;
    return lump && (lump->flags & QV::Lump::ACTIVE) != 0;
}

}  // namespace

std::int32_t CActionReplayControl::FindNextIncident(std::int32_t from, std::int32_t after, CameraIncident* out,
                                                    std::int32_t* offset) {
    static_assert(kIncidentBytes == kVehicleIncidentBytes, "the vehicles' incident payload fills the item");
    // The kind is passed on as a bare number without translation, so both lists must keep equal
    // values.
    static_assert(kVehicleIncident_VehicleHit == kCameraIncidentVehicle && kVehicleIncident_Crash == kCameraIncidentCrash &&
                      kVehicleIncident_Pedestrian == kCameraIncidentPedestrian,
                  "the vehicles record their incidents under the cameras' kinds");
    std::int32_t window = after;
    // Each pass widens the window to the rejected incident. From 10000, a pedestrian incident
    // rejected at 10800 makes the window 800, and the next pass looks strictly beyond it. The
    // distance grows each time and FindIncident is bounded, so the loop ends.
    for (;;) {
        void* object = nullptr;
        std::uint8_t payload[kIncidentBytes] = {};
        std::int32_t delta = 0;
        const std::int32_t time = FindIncident(from, window, &object, payload, &delta);
        if (time == 0) return 0;
        const CameraIncident incident = QvDecodeIncident(object, payload);
        if (!QvIncidentCounts(incident)) {
            // Looked for again past this one; the search moves away from `from` each time.
            window = std::abs(delta);
            continue;
        }
        if (out) *out = incident;
        if (offset) *offset = delta;
        return time;
    }
}

void CActionReplayControl::FindRecordedPosition(float max_distance_squared, QV::Lump* lump, const qvV3& point,
                                                float ahead_s, float limit_s, qvV3* out_point,
                                                std::int32_t* out_time_ms) {
    // Only a lump with a physics body is looked up in the recording. Otherwise the answer is the
    // lump's present position, or the given point without a lump, at the current animation time;
    // there the distance and time limits are not applied.
    if (qvPhysicsObject* body = lump ? lump->physicsObject : nullptr) {
        qv_AR_LastPositionWithin(max_distance_squared, body, point, ahead_s, limit_s, out_point, out_time_ms);
        return;
    }
    if (out_point) {
        qvM34 world;
        if (lump) {
            lump->GetWorldMatrix(&world);
            *out_point = {world.m[3][0], world.m[3][1], world.m[3][2]};
        } else {
            *out_point = point;
        }
    }
    if (out_time_ms) *out_time_ms = qv_AR_GetAnimationTimeMs();
}
