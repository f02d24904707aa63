// The race's phases: the state machine's table, the work done on entering each phase, the per-phase
// logic of the game update, the players' statistics pass and the action replay's race side.
#include "game/race/CGameRace.h"
#include "game/core/race/IInteractiveTutorial.h"

#include "game/ai/drivers/CAIVehicleDriver.h"
#include "game/core/drivers/IVehicleDriver.h"
#include "game/core/network/INetworkGameLink.h"
#include "game/profile/CGameStats.h"

#include "engine/network/qv_NetInputSync.h"
#include "engine/input/qv_Rumble.h"
#include "engine/network/qv_DataDist.h"
#include "engine/replay/qv_ActionReplay.h"
#include "engine/replay/qv_ARPlayback.h"
#include "engine/system/time/qv_Time.h"
#include "engine/system/time/qv_Timer.h"
#include "engine/system/time/qv_TimerMechanics.h"
#include "engine/system/time/qv_VirtualClock.h"
#include "engine/ui/qv_MenuSystemWrapper.h"
#include "game/cameras/CamerasState.h"
#include "game/cameras/ICameraServices.h"
#include "game/cameras/grip/CGameCameraGrip.h"
#include "game/core/CGameUI.h"
#include "engine/audio/system/qv_AudioSystem.h"
#include "engine/content/lump/qv_Lump.h"
#include "engine/content/lump/qv_Viewport.h"
#include "game/core/IGameApplication.h"
#include "game/graphics/CGraphics.h"
#include "game/core/IMessageHandler.h"
#include "game/core/settings/GameSetupSettings.h"
#include "game/core/settings/SettingKey.h"
#include "game/peds/ped/CPedManager.h"
#include "game/peds/ped/PedCoarseCulling.h"
#include "game/players/CGamePlayer.h"
#include "game/core/IAutomatedTasks.h"
#include "game/players/CGamePlayerManager.h"
#include "game/levels/CGameTrack.h"
#include "game/levels/accessories/AccessoryAudio.h"
#include "game/powerups/manager/CPowerupManager.h"
#include "game/race/CActionReplayControl.h"
#include "game/race/RaceAudio.h"
#include "game/tuning/CGameParameters.h"
#include "game/vehicles/damage/CrashSounds.h"
#include "engine/dynamics/accessories/qv_DynAccessoryType.h"
#include "engine/dynamics/rig/qv_DynRig.h"
#include "game/vehicles/vehicle/fittings/VehicleShadow.h"
#include "game/vehicles/vehicle/object/CVehicle.h"

#include <cmath>

namespace {

void PhaseLog(const char* text) {
    if (IGameApplication* application = IGameApplication::GetInstance()) application->SessionLog(text, true, false);
}

// An automated task runs (the cameras' services hold the runner only while one does).
bool AutomationRuns() {
    ICameraAutomation* automation = qv_Cameras_GetServices().automation;
    return automation && automation->IsTaskRunning();
}

// The sync start of a race outside a network session lies this far ahead of the frame, or at this time
// flat where the run must repeat (StartsAtFlatTime).
constexpr std::int32_t kQvSyncStartDelayMs = 500;

// Runs that must race alike each time start their mechanics time flat, whatever time loading took: under
// automation, and on the virtual clock. Loading runs on workers while the main loop counts passes, so the
// pass (and with it the virtual time) that loading ends at varies from run to run, and the AI's rhythms
// (plans on multiples of 5 s, the path rotation, the kept positions) and the re-seeded generators read
// the mechanics time.
bool StartsAtFlatTime() { return AutomationRuns() || qv_VirtualClock_IsInstalled(); }

// The steps of a network race must come out alike on every machine, and an automated run's alike in every
// run (it is compared with others): their passes then run their work in one order (qv_Time_AreStepsRepeatable).
void MarkRepeatableStepsFor(bool networked) { qv_Time_SetRepeatableSteps(networked || AutomationRuns()); }

// The statistic of the whole seconds raced.
constexpr std::int32_t kQvTotalTimePlayedStat = 0;
// The best of the sessions' lengths (whole seconds from the race's making to its freeing).
constexpr std::int32_t kQvLongestSessionStat = 1;

}  // namespace

// Every row of the race's state machine: (from, event) -> to. A pair that is not listed does nothing.
const CGameRace::Transition CGameRace::kTransitions[kTransitionCount] = {
    {RaceState_None, RaceEvent_Next, RaceState_SetupOnce},
    {RaceState_SetupOnce, RaceEvent_Next, RaceState_SetupEveryTime},
    {RaceState_SetupEveryTime, RaceEvent_Next, RaceState_LoadingFinished},
    {RaceState_LoadingFinished, RaceEvent_Next, RaceState_NetworkSync},
    {RaceState_NetworkSync, RaceEvent_Next, RaceState_InProgress},
    {RaceState_InProgress, RaceEvent_Pause, RaceState_Paused},
    {RaceState_Paused, RaceEvent_Resume, RaceState_InProgress},
    {RaceState_Paused, RaceEvent_ResumeFromMenu, RaceState_InProgress},
    {RaceState_Paused, RaceEvent_EnterActionReplay, RaceState_InActionReplay},
    {RaceState_InProgress, RaceEvent_Cheat, RaceState_Cheat},
    {RaceState_InProgress, RaceEvent_TogglePIS, RaceState_PIS},
    {RaceState_PIS, RaceEvent_TogglePIS, RaceState_InProgress},
    {RaceState_Cheat, RaceEvent_Resume, RaceState_InProgress},
    {RaceState_InProgress, RaceEvent_RaceFinished, RaceState_WaitingForWin},
    {RaceState_PIS, RaceEvent_RaceFinished, RaceState_WaitingForWin},
    {RaceState_Paused, RaceEvent_RaceFinished, RaceState_WaitingForWin},
    {RaceState_InProgress, RaceEvent_NetworkError, RaceState_NetworkError},
    {RaceState_NetworkSync, RaceEvent_NetworkError, RaceState_NetworkError},
    {RaceState_InProgress, RaceEvent_HostAlone, RaceState_NetworkErrorHostIsAlone},
    {RaceState_NetworkSync, RaceEvent_HostAlone, RaceState_NetworkErrorHostIsAlone},
    {RaceState_InProgress, RaceEvent_EnterActionReplay, RaceState_InActionReplay},
    {RaceState_Win, RaceEvent_EnterActionReplay, RaceState_InActionReplay},
    {RaceState_PostWin, RaceEvent_EnterActionReplay, RaceState_InActionReplay},
    {RaceState_InActionReplay, RaceEvent_LeaveActionReplay, RaceState_ExitingActionReplay},
    {RaceState_PausedActionReplay, RaceEvent_LeaveActionReplay, RaceState_ExitingActionReplay},
    {RaceState_ExitingActionReplay, RaceEvent_Next, RaceState_InProgress},
    {RaceState_ExitingActionReplay, RaceEvent_RaceFinished, RaceState_Win},
    {RaceState_InActionReplay, RaceEvent_LeaveActionReplayAfterPeriod, RaceState_ExitingActionReplay},
    {RaceState_PausedActionReplay, RaceEvent_LeaveActionReplayAfterPeriod, RaceState_ExitingActionReplay},
    {RaceState_InProgress, RaceEvent_PauseActionReplay, RaceState_PausedActionReplay},
    {RaceState_InActionReplay, RaceEvent_PauseActionReplay, RaceState_PausedActionReplay},
    {RaceState_Paused, RaceEvent_PauseActionReplay, RaceState_PausedActionReplay},
    {RaceState_PausedActionReplay, RaceEvent_ResumeActionReplay, RaceState_InActionReplay},
    {RaceState_InActionReplay, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_PausedActionReplay, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_InProgress, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_Paused, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_WaitingForWin, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_WaitingForWin, RaceEvent_BackToRacing, RaceState_InProgress},
    {RaceState_Win, RaceEvent_BackToRacing, RaceState_InProgress},
    {RaceState_Win, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_PostWin, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_NetworkError, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_NetworkErrorHostIsAlone, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_Win, RaceEvent_EnterPostRace, RaceState_PostRace},
    {RaceState_PostWin, RaceEvent_EnterPostRace, RaceState_PostRace},
    {RaceState_PostRace, RaceEvent_Quit, RaceState_Quitting},
    {RaceState_PostRace, RaceEvent_Restart, RaceState_Restart},
    {RaceState_WaitingForWin, RaceEvent_Restart, RaceState_Restart},
    {RaceState_Win, RaceEvent_Restart, RaceState_Restart},
    {RaceState_PostWin, RaceEvent_Restart, RaceState_Restart},
    {RaceState_Paused, RaceEvent_Restart, RaceState_Restart},
    {RaceState_InProgress, RaceEvent_Restart, RaceState_Restart},
    {RaceState_Restart, RaceEvent_Next, RaceState_SetupEveryTime},
    {RaceState_Quitting, RaceEvent_Next, RaceState_Free},
    {RaceState_Free, RaceEvent_Next, RaceState_Exit},
    {RaceState_PostRace, RaceEvent_ReturnToLobby, RaceState_ReturnToLobby},
    {RaceState_Win, RaceEvent_ReturnToLobby, RaceState_ReturnToLobby},
    {RaceState_PostWin, RaceEvent_ReturnToLobby, RaceState_ReturnToLobby},
    {RaceState_InActionReplay, RaceEvent_ReturnToLobby, RaceState_ReturnToLobby},
    {RaceState_InProgress, RaceEvent_ReturnToLobby, RaceState_ReturnToLobby},
    {RaceState_ReturnToLobby, RaceEvent_Next, RaceState_Free},
    {RaceState_WaitingForWin, RaceEvent_Next, RaceState_Win},
    {RaceState_Win, RaceEvent_Next, RaceState_PostWin},
    {RaceState_InProgress, RaceEvent_PauseFromRace, RaceState_Paused},
};

// ---- Recording mode ----------------------------------------------------------------------------------------
// While the action-replay control is in network mode the race neither pauses nor resumes the recording: a
// session's machines keep recording alike whatever one of them shows.

void CGameRace::PauseRecording() {
    if (!Race_IsReplayInNetworkMode() && qv_AR_GetState() >= 2) qv_AR_SetStateSuspended();
}

void CGameRace::ResumeRecording() {
    if (!Race_IsReplayInNetworkMode() && qv_AR_GetState() >= 2) qv_AR_SetStateRecording();
}

void CGameRace::RecordTimePlayed() {
    // Whole seconds only; the rest of a second waits for the next tear-down, so nothing is lost or counted
    // twice over restarts.
    const std::int32_t seconds = m_playMs.load(std::memory_order_relaxed) / 1000;
    if (seconds <= 0) return;
    m_playMs.fetch_sub(seconds * 1000, std::memory_order_relaxed);
    if (CGameStats* stats = GameStats_Get()) stats->RecordStat(kQvTotalTimePlayedStat, seconds);
}

void CGameRace::RestartDrivers() {
    if (!m_playerManager) return;
    // Each run starts its drivers afresh: the computer drivers take the level's route graph as it stands
    // now (the track's set-up made it) and forget the last run's route and stun.
    for (CGamePlayer* player : m_playerManager->GetAllPlayers())
        if (IVehicleDriver* driver = player ? player->GetVehicleDriver() : nullptr) driver->Start();
}

void CGameRace::ClearRaceRunning() {
    // left out(game/players): the race-running byte and the damage-processing flag of each vehicle of the
    // player manager's second list: the damage's description names them (CVehicleDamage::ResetRaceFlags)
    // and nothing reads them.
}

// ---- Enter work --------------------------------------------------------------------------------------------

void CGameRace::OnStateEntered(std::uint16_t state) {
    using namespace SettingKeys;
    IGameApplication* application = IGameApplication::GetInstance();
    CGameUI* ui = GameUI_Get();
    CActionReplayControl* replay = Race_GetReplayControl();
    // The synchronisation step lives only as long as the race stays in it.
    if (state != RaceState_NetworkSync) m_startSync.reset();
    switch (state) {
        case RaceState_SetupOnce:
            PhaseLog("RaceState_SetupOnce");
            for (const SettingKey& key : {time_bonus(), additional_bonus(), triad_tokens_earned()}) GameSetup_WriteS32(key, 0);
            if (ui) ui->PostUpdate();
            if (QV::CMenuSystemWrapper* wrapper = ui ? ui->GetWrapper() : nullptr) wrapper->PushMenu("frontend.loading");
            AttachNetworkSession();
            StartStepList(kStepListOnce);
            break;
        case RaceState_SetupEveryTime:
            for (const SettingKey& key : {event_wrecks(), event_kills(), event_laps(), event_fox_time(), event_checkpoints(),
                                          event_target_peds(), event_timer()})
                GameSetup_WriteS32(key, 0);
            if (IRaceAudio* audio = Race_GetAudio()) audio->UnlimitAllEngines();
            ClearRaceRunning();
            MarkRepeatableStepsFor(m_networkSession);
            StartStepList(kStepListEveryTime);
            break;
        case RaceState_LoadingFinished:
            break;
        case RaceState_NetworkSync:
            if (application) application->SetLoadingMode(false);
            MarkRepeatableStepsFor(m_networkSession);
            if (m_networkSession) {
                // A network race's drivers start afresh here too: a computer driver made before the track's
                // set-up had no route graph and drove straight at its gates, off the road.
                RestartDrivers();
                // Loading is over: nothing loaded from here on counts.
                if (m_dataCheck) m_startSync = StartGameSync_Create(static_cast<std::int32_t>(m_dataCheck->ComputeValue()));
                break;
            }
            m_syncStartTime = StartsAtFlatTime() ? kQvSyncStartDelayMs : qv_Time_GetFrameTimeMs() + kQvSyncStartDelayMs;
            // left out(game/levels): every registered accessory instance told the sync start time: the
            // levels' descriptions name the registry and keep no accessory that starts from it.
            SetGameClock(m_syncStartTime);
            RestartDrivers();
            FeedEvent(RaceEvent_Next);
            break;
        case RaceState_InProgress:
            if (GameSetup_ReadBool(quitting_action_replay())) GameSetup_WriteBool(quitting_action_replay(), false);
            // Resumed from the pause: the pointer it showed is hidden again.
            if (m_pausePointerShown) {
                if (ui) ui->HidePointer();
                m_pausePointerShown = false;
            }
            if (replay && replay->IsActive()) {
                // The control's leave step leaves the replay views.
                replay->ForceLeave();
                ReleaseFrameClockFreeze();
                // left out(game/audio): the game audio leaves its action-replay mode: its description names
                // the mode and gives it no work (the replay's own sound stops with the replay control).
            }
            if (IRaceAudio* audio = Race_GetAudio()) {
                audio->AcknowledgeResume();
                audio->OpenEngineStartGate();
            }
            if (m_hud) m_hud->SetHudActive(true);
            ResumeRecording();
            if (qv_Time_IsPaused()) {
                qv_Time_Resume();
                // Back from a pause: the peds pick up where they stand.
                if (m_pedManager) m_pedManager->ResumePeds();
            }
            // The accessories' running sounds start (once until the next reset).
            AccessoryAudio_StartRunning();
            // left out(game/vehicles): the engine's race-running byte set: the vehicles' descriptions name
            // the byte and nothing reads it.
            // The world and the racing views are drawn from here on (until the race is torn down or over):
            // the cameras follow their cars from the next frame.
            if (application) application->SetDrawWorld(true);
            SetGripViewsDrawn(true, static_cast<int>(m_grips.size()));
            // The vehicles' crash sounds take requests from now on.
            CrashSounds_SwitchOn();
            break;
        case RaceState_InActionReplay:
        case RaceState_PausedActionReplay:
            qv_Input_StopAllRumble();
            if (state == RaceState_PausedActionReplay && replay) replay->SetSpeed(0.0f);
            if (!qv_Time_IsPaused()) qv_Time_Pause();
            // The control's enter step logs the entry.
            if (replay && !replay->IsActive()) replay->EnterReplay();
            if (state == RaceState_InActionReplay && !m_grips.empty()) m_grips.front()->OnEnterReplay();
            // left out(game/audio): the game audio enters its action-replay mode: its description names the
            // mode and gives it no work (the replay's own sound starts with the replay control).
            break;
        case RaceState_ExitingActionReplay:
            // The replay plays on up to the recording's live end.
            if (replay && replay->IsActive() && !replay->IsAtLiveEnd()) replay->Resume();
            break;
        case RaceState_WaitingForWin:
            // The graph ends where the race did.
            SampleCreditGraph(true);
            RecordRaceEnd();
            if (GameSetup_ReadBool(quitting_action_replay())) GameSetup_WriteBool(quitting_action_replay(), false);
            break;
        case RaceState_Win:
            if (replay && replay->IsActive()) replay->ForceLeave();
            // left out(game/audio): the game audio leaves its replay mode: its description names the mode and
            // gives it no work.
            if (IRaceAudio* audio = Race_GetAudio()) audio->MuteRaceSounds();
            // The first local human shows its win screen (the list's first player without one): a set-up
            // that lists the computer drivers first (a benchmark's) must not give the win screen, and with it
            // the automated run's end, to a computer driver that ignores it.
            if (CGamePlayer* first = GetFirstLocalHumanOrFirstPlayer()) first->CelebrateWin();
            break;
        case RaceState_NetworkError:
        case RaceState_NetworkErrorHostIsAlone:
            GameSetup_WriteS32(network_error_code(), state == RaceState_NetworkError ? 2 : 1);
            OnNetworkError();
            break;
        case RaceState_Paused:
            qv_Input_StopAllRumble();
            if (!m_networkSession) {
                if (!qv_Time_IsPaused()) qv_Time_Pause();
                PauseRecording();
            }
            if (m_hud) m_hud->SetHudActive(false);
            // A network race goes on while its menu is up, and so do its sounds.
            if (IRaceAudio* audio = Race_GetAudio(); audio && !m_networkSession)
                audio->PauseRaceAudio(m_grips.empty() ? nullptr : m_grips.front().get());
            if (ui) ui->CallScriptFunction(kQvRaceCallBacksModule, "pause");
            // The pause menu is worked with the pointer: the menus' pointer item shows until the race resumes.
            if (ui) {
                ui->ShowPointer();
                m_pausePointerShown = true;
            }
            break;
        case RaceState_PIS:
            if (!m_networkSession) {
                if (!qv_Time_IsPaused()) qv_Time_Pause();
                PauseRecording();
            }
            if (IRaceAudio* audio = Race_GetAudio(); audio && !m_networkSession)
                audio->PauseRaceAudio(m_grips.empty() ? nullptr : m_grips.front().get());
            break;
        case RaceState_Cheat:
            break;
        case RaceState_Quitting:
            // The control's leave step (run in any case) leaves the replay views.
            if (replay) replay->ForceLeave();
            PauseRecording();
            if (IRaceAudio* audio = Race_GetAudio()) audio->MuteRaceSounds();
            ClearRaceRunning();
            CrashSounds_SwitchOffAll();
            PhaseLog("Leave Race");
            // An attached network game still in its session leaves it, and the race waits here for the
            // session to go.
            if (INetworkGameLink* network = GetNetworkGame(); network && network->IsInSession()) {
                network->LeaveNetworkSession();
                break;
            }
            FeedEvent(RaceEvent_Next);
            break;
        case RaceState_Restart:
            RecordTimePlayed();
            ClearRaceEffects();
            m_periodFinished.store(false, std::memory_order_relaxed);
            if (IRaceAudio* audio = Race_GetAudio()) audio->MuteRaceSounds();
            EnterTearDown(kStepListRestart);
            break;
        case RaceState_Free:
            PostHiddenLeaderboard(false);
            ClearRaceEffects();
            RecordTimePlayed();
            if (CGameStats* stats = GameStats_Get())
                stats->RecordStat(kQvLongestSessionStat, static_cast<std::int32_t>(qv_Time_GetRealTime() - m_sessionStartTime));
            EnterTearDown(kStepListFree);
            break;
        case RaceState_Exit:
            PhaseLog("RaceState_Exit");
            PostExitMessage();
            break;
        case RaceState_ReturnToLobby:
            PauseRecording();
            PhaseLog("ReturnToLobby");
            FeedEvent(RaceEvent_Next);
            break;
        case RaceState_PostRace:
            PauseRecording();
            SetGripViewsDrawn(false, 1);
            break;
        case RaceState_PostWin:
            if (!m_networkSession) {
                if (!qv_Time_IsPaused()) qv_Time_Pause();
                PauseRecording();
                // Nothing moves any more: a run that closes after its results has them now.
                m_progressLog.OnRaceStopped();
            }
            break;
        default:
            break;
    }
}

void CGameRace::EnterTearDown(std::uint32_t kind) {
    // The global loading marker's work, no view drawn while loading, is the views' drawn flags and the
    // draw-world flag cleared here.
    SetGripViewsDrawn(false, static_cast<int>(m_grips.size()));
    IGameApplication* application = IGameApplication::GetInstance();
    if (application) application->SetDrawWorld(false);
    // The track leaves the scene the views draw before the tear-down's jobs take its objects apart: the
    // frame keeps walking the scene's tree while they run.
    CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    if (graphics && m_track && m_track->GetTrackRoot() && m_track->GetTrackRoot()->parent == graphics->GetSceneRootLump())
        m_track->GetTrackRoot()->Detach();
    // So do the cars' shadows and the computer drivers' stun effects, which hang under the scene root itself:
    // the jobs delete them with their cars and drivers.
    if (CGamePlayerManager* players = GetPlayerManager()) {
        for (CGamePlayer* player : players->GetAllPlayers()) {
            CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
            VehicleShadow* shadow = vehicle ? vehicle->GetShadow() : nullptr;
            if (shadow && shadow->GetLump() && shadow->GetLump()->parent) shadow->GetLump()->Detach();
            CAIVehicleDriver* driver = player ? player->GetAIDriver() : nullptr;
            QV::Lump* stun = driver ? driver->GetStunEffectLump() : nullptr;
            if (stun && stun->parent) stun->Detach();
        }
    }
    // The HUD's elements go when the race is left or restarted (their script objects with them); the
    // controller and its announcers stay until the race itself goes.
    if (m_hud) m_hud->DestroyElements();
    if (kind == kStepListFree && Game_GetLocalPlayerCarCount() > 0) {
        if (CGameUI* ui = GameUI_Get()) {
            ui->CallScriptFunction(kQvRaceCallBacksModule, "clean_up_hud_menu");
            ui->DeleteHudMenu();
        }
    }
    if (CGameUI* ui = GameUI_Get()) {
        if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper())
            wrapper->PushMenu(kind == kStepListFree ? "frontend.loading_menus" : "frontend.loading");
    }
    // The race goes quiet; let go, it hands the soundtrack back to the menus' playlist, and the listener
    // lets go of its cameras, whose vehicles the free list deletes on its jobs while this thread's audio
    // update goes on.
    if (IRaceAudio* audio = Race_GetAudio()) {
        audio->MuteRaceSounds();
        if (kind == kStepListFree) {
            audio->SelectMenuMusic();
            audio->ReleaseRaceListener();
        }
    }
    // So do the channels that follow the race's objects (a car's sounds follow its lump): left following,
    // this thread's audio update read the lumps the free list's jobs had deleted.
    if (kind == kStepListFree) qv_Audio_MuteSceneChannels();
    StartStepList(kind);
}

void CGameRace::PostExitMessage() {
    IGameApplication* application = IGameApplication::GetInstance();
    const bool firstRun = m_exitSelector;
    m_exitSelector = false;
    if (application) application->PostMessage(firstRun ? kGameMessageFrontEndFirstRun : kGameMessageFrontEnd);
}

// ---- Per-phase logic ---------------------------------------------------------------------------------------

void CGameRace::RunPhaseLogic() {
    const std::uint16_t state = m_fsm.GetState();
    RunPhaseLogicFirstPart(state);
    // A desynchronisation recovery in progress also holds the second part back.
    if (GetPendingPhaseChange() == kRaceNoPendingChange && !m_recovery) RunPhaseLogicSecondPart(m_fsm.GetState());
    m_resyncDone = false;
}

void CGameRace::RunPhaseLogicFirstPart(std::uint16_t state) {
    switch (state) {
        case RaceState_None:
            FeedEvent(RaceEvent_Next);
            break;
        case RaceState_InProgress:
            m_progressLog.OnRacingUpdate();
            m_playMs.fetch_add(qv_Time_GetRawFrameDeltaMs(), std::memory_order_relaxed);
            RunInProgressLogic();
            break;
        case RaceState_ExitingActionReplay: {
            CActionReplayControl* replay = Race_GetReplayControl();
            if (!replay || !replay->IsActive() || replay->IsAtLiveEnd()) {
                if (m_hud) m_hud->ResetAnnouncements();
                if (IRaceAudio* audio = Race_GetAudio()) audio->ResumeRaceSounds();
                FeedEvent(m_periodFinished.load(std::memory_order_relaxed) ? RaceEvent_RaceFinished : RaceEvent_Next);
            } else if (qv_AR_GetPlaybackSpeed() <= 0.0f) {
                // A halted replay short of the live end plays on to it.
                replay->Resume();
            }
            RunReplayFrame();
            break;
        }
        case RaceState_InActionReplay:
            RunReplayFrame();
            break;
        case RaceState_PausedActionReplay:
            // left out(game/cameras): every grip's current camera gets its frozen flag set: the cameras'
            // descriptions give a camera no frozen flag and nothing that would read one.
            break;
        case RaceState_WaitingForWin:
            RunWaitingForWinLogic();
            break;
        case RaceState_Win:
            RunWinLogic();
            break;
        case RaceState_PostRace:
            // The ped lumps still queued for the lump pool go back to it.
            if (m_pedManager) m_pedManager->ReleasePooledLumps();
            break;
        default:
            break;
    }
}

void CGameRace::UpdatePedManager() {
    if (!m_pedManager) return;
    m_pedManager->ReleasePooledLumps();
    // The culling that switches peds on and off runs at the end of each step (CullPedsAfterStep): a ped
    // switched on at a frame would start moving at another step on a machine with another frame rate.
    m_pedManager->Step();
}

void CGameRace::CullPedsAfterStep() {
    const std::uint16_t state = m_fsm.GetState();
    if (!m_pedManager || (state != RaceState_InProgress && state != RaceState_WaitingForWin)) return;
    // Peds are culled around the first player's vehicle, where the step left its body (its lump is placed
    // for the frame's time); the last point is kept while there is none.
    CGamePlayer* first = GetFirstPlayer();
    CVehicle* vehicle = first ? first->GetVehicle() : nullptr;
    if (const qvDynSimpleObject* body = vehicle ? vehicle->GetBody() : nullptr)
        m_pedCullingPoint = {body->worldMatrix.m[3][0], body->worldMatrix.m[3][1], body->worldMatrix.m[3][2]};
    m_pedManager->StartCulling(m_pedCullingPoint, PedCull_GetCount(), PedCull_GetDistance());
}

void CGameRace::UpdatePlayerManager() {
    // The posted commands, the vehicles, the toggles, then every player.
    if (!m_playerManager) return;
    m_playerManager->ProcessCommands();
    m_playerManager->UpdateVehicles();
    m_playerManager->UpdateToggles();
    m_playerManager->UpdatePlayers();
}

void CGameRace::RunReplayFrame() {
    // The ped manager, the HUD's frame and then its display reset (no announcement of the live race stays
    // on show over the replay), the track's pass, the player manager, then the replay's control panel.
    if (m_pedManager) {
        m_pedManager->ReleasePooledLumps();
        m_pedManager->Step();
    }
    UpdateHud();
    if (m_hud) m_hud->ResetAnnouncements();
    if (m_track) m_track->Update();
    UpdatePlayerManager();
    if (m_hud) m_hud->UpdateReplayElements();
    if (m_replayCheck) m_replayCheck->Update();
}

void CGameRace::UpdateHud() {
    if (!m_hud) return;
    m_hud->SetPedCounter(m_pedManager ? &m_pedManager->GetCounter() : nullptr);
    m_hud->Update();
}

void CGameRace::RunInProgressLogic() {
    UpdatePedManager();
    if (!IsDesyncRecoveryInProgress() && m_mainHudRequest.exchange(false, std::memory_order_relaxed)) ShowMainHud();
    // left out(game/vehicles): the crush test's per-frame update: its one update reads its actions in the
    // pre-simulation step, and a second would read them twice.
    UpdatePlayerManager();
    // The accessories' collision audio, every accessory type's own update (its custom type's), and the
    // track's pass (its zones' listeners).
    AccessoryAudio_Update();
    qv_DynAccessoryTypes_UpdateAll(this);
    if (m_track) m_track->Update();
    // An automated run's timed tasks count racing updates.
    IGameApplication* application = IGameApplication::GetInstance();
    if (IAutomatedTasks* tasks = application ? application->GetAutomatedTasks() : nullptr) tasks->RunInGameTasks();
    // Its camera sample waits for the frame's camera grips (TakeCameraSample).
    if (AutomationRuns()) m_cameraSampleDue.store(true, std::memory_order_relaxed);
}

void CGameRace::TakeCameraSample() {
    const std::uint64_t now = qv_Timer_GetWallMicroseconds();
    const std::uint64_t before = m_lastFrameWallUs;
    m_lastFrameWallUs = now;
    if (!m_cameraSampleDue.exchange(false, std::memory_order_relaxed)) return;
    RaceCameraSample sample;
    // Whole milliseconds between the frames' stamps, so that the periods add up to the time the frames took
    // (a virtual clock's steps say nothing of it); the frame clock's step for a first frame.
    sample.stepMs = before != 0 ? static_cast<std::int32_t>(now / 1000 - before / 1000) : qv_Time_GetRawFrameDeltaMs();
    // Where the first view looks from, and along which axes (zero before the display has its views).
    IGameApplication* application = IGameApplication::GetInstance();
    const CGraphics* graphics = application ? application->GetGraphics() : nullptr;
    const QV::Viewport* view = graphics ? graphics->GetView(0) : nullptr;
    if (const QV::Lump* camera = view ? view->GetCameraLump() : nullptr) {
        qvM34 world{};
        camera->GetWorldMatrix(&world);
        sample.axisX = {world.m[0][0], world.m[0][1], world.m[0][2]};
        sample.axisZ = {world.m[2][0], world.m[2][1], world.m[2][2]};
        sample.position = {world.m[3][0], world.m[3][1], world.m[3][2]};
    }
    m_cameraSamples.push_back(sample);
}

void CGameRace::RunWaitingForWinLogic() {
    UpdatePedManager();
    // In a network session the win screen waits while the input streams are out of step (the registry's
    // flag from its last check): every machine's result must come from the same inputs.
    if (m_networkSession && qv_NetInputSync_Get()->resync) return;
    if (m_winScreenWait.load(std::memory_order_relaxed) <= 0) {
        FeedEvent(RaceEvent_Next);
        return;
    }
    m_winScreenWait.fetch_sub(qv_Time_GetRawFrameDeltaMs(), std::memory_order_relaxed);
    if (FirstPlayerRacesOn()) GoBackToRacing();
}

bool CGameRace::FirstPlayerRacesOn() const {
    // A network race's period can outlast one machine's finish (a respawn undid it, or the rules took the
    // finish back): the first player drives on while the others' results wait.
    if (!m_networkSession || IsPeriodFinished()) return false;
    const CGamePlayer* first = GetFirstPlayer();
    return first && !first->IsRaceCompleted();
}

void CGameRace::RecordRaceEnd() {
    CGamePlayer* first = GetFirstLocalHumanOrFirstPlayer();
    // Every statistic held back for a rewind counts once the race is over, however it ended (the rules'
    // own end, the period running out or a cheat).
    if (!IsMinimal() && first)
        if (CGameStats* stats = GameStats_Get()) stats->FlushAllStats();
    GameSetup_WriteS32(SettingKeys::end_game_message(), first ? first->GetEndGameMessage() : 0);
}

void CGameRace::RunWinLogic() {
    UpdatePedManager();
    if (m_networkSession) {
        if (FirstPlayerRacesOn()) {
            GoBackToRacing();
        } else if (m_mainHudRequest.exchange(false, std::memory_order_relaxed) && !m_recovery) {
            if (CGamePlayer* first = GetFirstPlayer()) first->CelebrateWin();
        }
    } else if (m_winWait.load(std::memory_order_relaxed) > 0) {
        m_winWait.fetch_sub(qv_Time_GetRawFrameDeltaMs(), std::memory_order_relaxed);
    } else {
        FeedEvent(RaceEvent_Next);
    }
    RunInProgressLogic();
}

void CGameRace::GoBackToRacing() {
    const std::int32_t wait = m_parameters ? static_cast<std::int32_t>(m_parameters->WaitingForWinScreenDuration) : 0;
    m_winScreenWait.store(wait, std::memory_order_relaxed);
    if (CGameUI* ui = GameUI_Get())
        if (QV::CMenuSystemWrapper* wrapper = ui->GetWrapper()) wrapper->PopAllMenus();
    ShowMainHud();
    if (CGameCameraGrip* grip = GetCameraGrip(0)) grip->ReturnToPlayerCamera();
    FeedEvent(RaceEvent_BackToRacing);
}

void CGameRace::RunPhaseLogicSecondPart(std::uint16_t state) {
    switch (state) {
        case RaceState_NetworkSync:
            if (m_startSync && m_dataCheck) m_startSync->Update(*m_dataCheck);
            if (m_networkSession && qv_DataDist_GetState() != kQvNetStateInSession) FeedEvent(RaceEvent_NetworkError);
            UpdateCameraGrips();
            break;
        case RaceState_InProgress:
            // A race attached to a session that is gone (left, lost or removed by the host) has nobody to race.
            if (GetNetworkGame() && qv_DataDist_GetState() != kQvNetStateInSession) {
                FeedEvent(RaceEvent_NetworkError);
                break;
            }
            RunSimulationPass();
            RunPlayerStatistics();
            SampleCreditGraph(false);
            // The HUD shows this frame's simulation and statistics.
            UpdateHud();
            if (m_powerups) m_powerups->UpdateFrame();
            break;
        case RaceState_WaitingForWin:
        case RaceState_Win:
        case RaceState_PostWin:
            if (m_networkSession || qv_AR_GetState() == 4) {
                RunSimulationPass();
            } else {
                UpdateCameraGrips();
            }
            break;
        case RaceState_NetworkError:
        case RaceState_NetworkErrorHostIsAlone:
            // left out(dynamics, game/levels): the dynamics world reset and the track's error handling:
            // nothing describes what either does in an error state, which the race only leaves by quitting.
            break;
        case RaceState_PIS:
            if (m_networkSession) {
                RunSimulationPass();
                RunPlayerStatistics();
            }
            [[fallthrough]];
        case RaceState_Paused:
            if (m_networkSession) {
                RunSimulationPass();
                UpdateHud();
            } else {
                ForceCameraUpdate();
            }
            break;
        case RaceState_Quitting:
            // Only an attached network game still in its session holds the race here.
            if (INetworkGameLink* network = GetNetworkGame(); network && network->IsInSession()) break;
            FeedEvent(RaceEvent_Next);
            break;
        default:
            break;
    }
}

void CGameRace::SampleCreditGraph(bool force) {
    CGameStats* stats = GameStats_Get();
    CGamePlayer* first = GetFirstPlayer();
    if (stats && first) stats->SampleGraph(first->GetCredits(), force);
}

void CGameRace::RunPlayerStatistics() {
    // The HUD's per-player record takes each local player's driving values; a player without a HUD slot
    // is ignored by the HUD.
    // The HUD's elapsed time runs on the game clock from the moment the rules start the race.
    if (!IsRacingStarted()) {
        m_raceClockStartMs = -1;
    } else if (m_raceClockStartMs < 0) {
        m_raceClockStartMs = qv_Time_GetGameTimeMs();
    }
    if (m_hud) m_hud->SetElapsedMs(m_raceClockStartMs < 0 ? 0 : qv_Time_GetGameTimeMs() - m_raceClockStartMs);
    if (m_hud && m_playerManager) {
        for (CGamePlayer* player : m_playerManager->GetHumans()) {
            CVehicle* vehicle = player ? player->GetVehicle() : nullptr;
            if (!vehicle) continue;
            const qvV3& velocity = vehicle->GetAverageLinearVelocity();
            const float metresPerSecond =
                std::sqrt(velocity.x * velocity.x + velocity.y * velocity.y + velocity.z * velocity.z);
            const qvDynRigControl* gear = vehicle->GetGearControl();
            m_hud->SetDrivingValues(player, SpeedForDisplay(metresPerSecond), vehicle->GetRevs(),
                                    gear ? gear->GetInt() : 0);
        }
        // The laps line: the rules' score line for the player; without rules the HUD's own laps label.
        for (CGamePlayer* player : m_playerManager->GetHumans()) {
            if (!player) continue;
            // The lap goes in first: the HUD's own laps label shows it.
            m_hud->SetLap(player, player->GetCurrentLap());
            if (m_rules) {
                const std::u16string line = player->GetRulesPlayerState().GetStatusText();
                m_hud->SetLapsText(player, line.c_str());
            } else {
                m_hud->SetLapsText(player, nullptr);
            }
            m_hud->SetRacePosition(player, player->GetRacePosition());
        }
    }
    // The credits the HUD shows move towards each player's real credits at the menus' speed (credits per
    // second), while no change of them is being announced.
    if (m_hud && m_playerManager) {
        const float step = qv_Time_GetMechanicsStep() * GameSetup_ReadFloat(SettingKeys::credits_increment_speed());
        for (CGamePlayer* player : m_playerManager->GetAllPlayers()) {
            if (player && player->GetCreditsDisplayTimer() < 0.0f) m_hud->UpdateCredits(player->GetCredits(), player, step);
        }
    }
    // left out(game/hud): each player's network name and two damage figures handed to the HUD's record:
    // the HUD's record keeps neither, and no element reads them.
}

float CGameRace::SpeedForDisplay(float metresPerSecond) {
    // Miles per hour; kilometres per hour for unit 2; any other unit becomes 1.
    constexpr float kQvMilesPerHourPerMetrePerSecond = 2.23694f;
    constexpr float kQvKilometresPerMile = 1.609344f;
    const std::int32_t unit = GameSetup_ReadS32(SettingKeys::preferred_speed_unit());
    const float mph = metresPerSecond * kQvMilesPerHourPerMetrePerSecond;
    if (unit == 2) return mph * kQvKilometresPerMile;
    if (unit != 1) GameSetup_WriteS32(SettingKeys::preferred_speed_unit(), 1);
    return mph;
}

// ---- Action replay ----------------------------------------------------------------------------------------

void CGameRace::EnterActionReplayMode() {
    // The ped manager holds no replay capture to release: the peds record their replay items as they happen.
    RunSimulationPass();
    // left out(game/view, game/levels): the engine's replay start and the level's accessory refresh: the
    // playback starts with the replay state's entry (the replay control's EnterReplay), and nothing
    // describes what the accessories would refresh for it.
}

void CGameRace::LogEnterActionReplay() { PhaseLog("Enter ActionReplay"); }

void CGameRace::StartReplayCheck(std::function<void(bool passed)> done) {
    if (IsReplayCheckRunning()) return;
    m_replayCheck = std::make_unique<CRaceReplayCheck>(
        *this, [done = std::move(done)](const CRaceReplayCheck::Verdict& verdict) {
            if (done) done(verdict.passed);
        });
    // The frame's end enters the replay, as the race's script command asks for it.
    m_actionReplayRequest = 1;
}

void CGameRace::LeaveActionReplayViews() {
    PhaseLog("Exit ActionReplay");
    // The replay may have moved a camera to another car: each local viewport goes back to its own player's
    // (none for a player without a vehicle), and its camera follows at once.
    const std::vector<CGamePlayer*> none;
    const std::vector<CGamePlayer*>& locals = m_playerManager ? m_playerManager->GetHumans() : none;
    for (int i = 0; i < m_localPlayerCount; ++i) {
        CGameCameraGrip* grip = GetCameraGrip(i);
        if (!grip) continue;
        const auto at = static_cast<std::size_t>(i);
        grip->SetTarget(at < locals.size() ? locals[at]->GetVehicle() : nullptr);
        grip->RetargetCurrentMount();
    }
}

void CGameRace::ExitActionReplay() {
    constexpr int kTutorialActionReplay = 14;
    CGamePlayer* first = GetFirstPlayer();
    InteractiveTutorial_Report(first ? first->GetVehicle() : nullptr, kTutorialActionReplay);
    if (!m_periodFinished.load(std::memory_order_relaxed)) {
        FeedEvent(RaceEvent_LeaveActionReplay);
    } else {
        FeedEvent(RaceEvent_LeaveActionReplayAfterPeriod);
        PauseRecording();
    }
}
